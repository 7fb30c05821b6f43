// Conversions from host values that are defined for every input: truncation
// toward zero, saturating at the type's limits, with NaN giving 0. The same
// on every build, whatever the processor would do with an invalid conversion.
#pragma once

#include "host/panels.h"

#include <stdint.h>

inline SINT32 f64_to_i32(FLOAT64 v) {
    if (v != v) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<SINT32>(v);
}

inline UINT32 f64_to_u32(FLOAT64 v) {
    if (v != v || v <= 0.0) return 0;
    if (v >= 4294967295.0) return UINT32_MAX;
    return static_cast<UINT32>(v);
}

// The low eight bits of n read as a signed byte (128..255 become -128..-1).
inline int8_t low_byte_signed(SINT32 n) {
    UINT32 low = static_cast<UINT32>(n) & 0xFFu;
    return static_cast<int8_t>(low >= 128u ? static_cast<SINT32>(low) - 256 : static_cast<SINT32>(low));
}

// Digit k (0 = lowest) of a binary-coded-decimal word; nibbles above 9 pass through.
// As an integer, as wsprintfA takes it:
inline int bcd_digit_int(UINT32 word, unsigned k) {
    return static_cast<int>((word >> (4u * k)) & 0xFu);
}
// and as the value an element callback returns.
inline FLOAT64 bcd_digit(UINT32 word, unsigned k) {
    return static_cast<FLOAT64>(bcd_digit_int(word, k));
}
