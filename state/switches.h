// The first-update latch and the panel switches: how a gauge callback brings
// its panel variables up once and mirrors them on every update.
#pragma once

#include "host/panels.h"

#include <stdint.h>

// True exactly once per load: the first time it is asked with the latch at 1.
bool latch_fire(SINT32& latch);

// Evaluates an expression into scratch; true when the host reports success.
bool calculate(PCSTRINGZ expression, FLOAT64& scratch);

// A panel switch: the name a gauge registers, the expression that switches it
// on and the one that reads it.
struct PanelSwitch {
    PCSTRINGZ name;
    PCSTRINGZ on;
    PCSTRINGZ read;
};
// The three from the switch's name, pasted as string literals at compile time:
// PANEL_SWITCH(SW_ADF_ON) gives "SW_ADF_ON", "1 (>L:SW_ADF_ON, number)" and
// "(L:SW_ADF_ON, number)".
#define PANEL_SWITCH(name)                                                                                   \
    PanelSwitch {                                                                                            \
#name, "1 (>L:" #name ", number)", "(L:" #name ", number)"                                           \
    }

// Registers the switch's name with the host.
void switch_register(const PanelSwitch& panel_switch);

// Writes 1 into the switch; the expression's result is of no interest.
void switch_on(const PanelSwitch& panel_switch);

// Reads the switch; on success the flag becomes 1 for any value other than 0.0
// (NaN counts as on) and 0 for 0.0, and the read returns true; on failure the
// flag stays and it returns false.
bool switch_read(const PanelSwitch& panel_switch, uint8_t& flag);
