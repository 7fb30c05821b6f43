#include "state/switches.h"

#include "module/module.h"

bool latch_fire(SINT32& latch) {
    if (latch != 1) return false;
    latch = -1;
    return true;
}

bool calculate(PCSTRINGZ expression, FLOAT64& scratch) {
    return host()->execute_calculator_code(expression, &scratch, nullptr, nullptr) != 0;
}

void switch_write(PCSTRINGZ expression) {
    FLOAT64 scratch = 0.0;
    calculate(expression, scratch);
}

bool switch_read(PCSTRINGZ expression, uint8_t& flag) {
    FLOAT64 scratch = 0.0;
    if (!calculate(expression, scratch)) return false;
    flag = scratch != 0.0 ? 1 : 0;
    return true;
}
