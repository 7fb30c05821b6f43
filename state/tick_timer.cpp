/*
 * Measures whole ticks since a stored start, reading TICK18 through the host.
 */
#include "state/tick_timer.h"

#include "module/definition/convert.h"
#include "module/definition/boundary.h"

FLOAT64 tick_now(void) {
    MODULE_VAR tick = {TICK18, nullptr, 0, {0.0}, {0.0}};
    host()->lookup_var(&tick);
    return tick.var_value.n;
}

void tick_timer_start(SINT32& start, FLOAT64 t) {
    if (start == TICK_TIMER_IDLE) start = f64_to_i32(t);
}

int8_t tick_elapsed(SINT32 start, FLOAT64 t) {
    // Only the low byte survives: 127 elapsed ticks give 127, but 128 give -128 and 256 give 0.
    return low_byte_signed(f64_to_i32(t - static_cast<FLOAT64>(start)));
}

int8_t tick_timer_step(SINT32& start) {
    FLOAT64 t = tick_now();
    tick_timer_start(start, t);
    return tick_elapsed(start, t);
}
