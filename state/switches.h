// The first-update latch and the switch read: how a gauge callback brings its
// panel variables up once and mirrors them on every update.
#pragma once

#include "host/panels.h"

#include <stdint.h>

// True exactly once per load: the first time it is asked with the latch at 1.
bool latch_fire(SINT32& latch);

// Evaluates an expression into scratch; true when the host reports success.
bool calculate(PCSTRINGZ expression, FLOAT64& scratch);

// Evaluates an expression that writes a switch, such as "1 (>L:SW_ADF_ON,
// number)"; its result is of no interest.
void switch_write(PCSTRINGZ expression);

// Evaluates a switch expression; on success the flag becomes 1 for any value
// other than 0.0 (NaN counts as on) and 0 for 0.0, and the read returns true;
// on failure the flag stays and it returns false.
bool switch_read(PCSTRINGZ expression, uint8_t& flag);
