/*
 * Runs calculator expressions through the host to set panel switches and mirror them into flags,
 * and provides the latch for one-time work.
 */
#include "state/switches.h"

#include "module/definition/boundary.h"

bool latch_fire(SINT32& latch) {
    if (latch != 1) return false;
    latch = -1;
    return true;
}

bool calculate(PCSTRINGZ expression, FLOAT64& scratch) {
    return host()->execute_calculator_code(expression, &scratch, nullptr, nullptr) != 0;
}

void switch_register(const PanelSwitch& panel_switch) {
    host()->register_named_variable(panel_switch.name);
}

void switch_on(const PanelSwitch& panel_switch) {
    FLOAT64 scratch = 0.0;
    calculate(panel_switch.on, scratch);
}

bool switch_read(const PanelSwitch& panel_switch, uint8_t& flag) {
    FLOAT64 scratch = 0.0;
    // Scratch counts only after a successful call; a failure keeps the flag from the last good
    // read.
    if (!calculate(panel_switch.read, scratch)) return false;
    flag = scratch != 0.0 ? 1 : 0;
    return true;
}
