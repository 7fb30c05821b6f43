/*
 * Writes text into a string element's own buffer, bounded by its max_string_length, and does
 * nothing for an element whose buffer is null.
 */
#include "module/definition/text.h"

#include "module/definition/fixed_format.h"

#include <stdarg.h>

static int text_capacity(const ELEMENT_STRING* element) {
    return element->max_string_length + 1;
}

void text_copy(ELEMENT_STRING* element, const char* text) {
    if (element->string == nullptr) return;
    int limit = text_capacity(element) - 1;
    int n     = 0;
    // The limit is tested first, so text is not read beyond the characters that can be kept.
    for (; n < limit && text[n] != '\0'; ++n)
        element->string[n] = text[n];
    element->string[n] = '\0';
}

void text_format_float(ELEMENT_STRING* element, const char* format, ...) {
    if (element->string == nullptr) return;
    va_list args;
    va_start(args, format);
    format_fixed(element->string, text_capacity(element), format, args);
    va_end(args);
}
