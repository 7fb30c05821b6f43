// Bounded text writes into a string element's buffer, which the host sizes to
// the element's character count plus one. Whatever a format produces, at most
// that many characters and a NUL are written.
#pragma once

#include "host/panels.h"

#if defined(_WIN32)
extern "C" __declspec(dllimport) int __cdecl wsprintfA(char* buffer, const char* format, ...);
#else
// The same behaviour as the Windows function for the formats the module uses,
// including its limit of 1024 characters.
extern "C" int wsprintfA(char* buffer, const char* format, ...);
#endif

// Large enough for anything wsprintfA writes.
#define WSPRINTF_LIMIT 1024

// Copies text into the element's buffer, cut at its character count.
void text_copy(ELEMENT_STRING* element, const char* text);

// Integer fields: formatted with wsprintfA, then copied within bounds.
template <typename... Args> void text_format_int(ELEMENT_STRING* element, const char* format, Args... args) {
    char scratch[WSPRINTF_LIMIT + 1];
    wsprintfA(scratch, format, args...);
    text_copy(element, scratch);
}

// An empty display: the empty string through "%s".
inline void text_write_empty(ELEMENT_STRING* element) {
    text_format_int(element, "%s", "");
}

// Floating fields: one formatter compiled into the module (fixed_format.h),
// so both builds give the same text, rounded from the exact value of the
// double (exact ties away from zero), written within bounds.
void text_format_float(ELEMENT_STRING* element, const char* format, ...);
