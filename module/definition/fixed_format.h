// printf-style fixed-point text of doubles, rounded from the exact binary
// value: the digits are those of the double's exact decimal expansion, and
// only an exact tie (a remainder of exactly one half in the last place)
// rounds away from zero. Integer arithmetic only, so that every build
// writes the same text; no allocation and no library call.
#pragma once

#include <stdarg.h>

// Precisions above this are taken as this.
#define FIXED_FORMAT_MAX_PRECISION 300

// Formats into out, writing at most capacity - 1 characters and a NUL
// (nothing when capacity is below 1). Conversions: %f and %F with the flags
// '-', '+', ' ', '0' and '#', a width, a precision (6 when none is given) and
// an optional 'l'; and %%. Any other conversion is copied as it stands and
// takes no argument. Infinities and NaNs are written as Inf and NaN (INF and
// NAN for %F), with their sign.
void format_fixed(char* out, int capacity, const char* format, va_list args);
