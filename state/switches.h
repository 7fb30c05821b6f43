// The first-update latch and the switch read: how a gauge callback brings its
// panel variables up once and mirrors them on every update.
#pragma once

#include "host/panels.h"

#include <stdint.h>

// True exactly once per load: the first time it is asked with the latch at 1.
bool latch_fire(SINT32& latch);

// Evaluates an expression into scratch; true when the host reports success.
bool calculate(PCSTRINGZ expression, FLOAT64& scratch);

// Evaluates a switch expression; on success the flag becomes 1 for any value
// other than 0.0 (NaN counts as on) and 0 for 0.0; on failure it stays.
void switch_read(PCSTRINGZ expression, FLOAT64& scratch, uint8_t& flag);
