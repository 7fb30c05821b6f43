// The module's text writes for the recording build: the same output as
// module/text.cpp and the native wsprintfA, and every call logged with its
// element, formatter, format and arguments, so that the benchmark can make
// the same calls again with nothing of the module around them.
#include "benchmarks/text_log.h"
#include "module/definition/fixed_format.h"
#include "module/definition/text.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

// C linkage and default visibility keep the symbol findable by its plain name, even when the
// module is built with hidden symbols.
extern "C" __attribute__((visibility("default"))) benchmarks::TextLog avistack_text_log;
benchmarks::TextLog avistack_text_log;

namespace {

// The last wsprintfA call, until text_copy tells which element it was for.
benchmarks::TextCall g_pending;
const char* g_pending_output = nullptr;

// Cuts the text to fit and always terminates it, so size must be at least 1; a 70-character text
// in a 64-byte field keeps 63 characters.
void copy_bounded(char* to, size_t size, const char* from) {
    size_t n = strlen(from);
    if (n >= size) n = size - 1;
    memcpy(to, from, n);
    to[n] = '\0';
}

// Reads the arguments of format from args, conversion by conversion.
void read_args(benchmarks::TextCall& call, const char* format, va_list args) {
    call.arg_count = 0;
    call.complete  = true;
    // Walks the format as printf would, because the types in a va_list are known only from the
    // conversions. "%*.2f" gives two arguments: an 'i' for the width and a 'd' for the value.
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p != '\0' && strchr("-+ 0#'", *p) != nullptr)
            ++p;
        // Hands out the next free slot, or marks the call incomplete once all kTextArgs slots are
        // used.
        auto take = [&](char type) -> benchmarks::TextArg* {
            if (call.arg_count == benchmarks::kTextArgs) {
                call.complete = false;
                return nullptr;
            }
            benchmarks::TextArg* a = &call.args[call.arg_count++];
            a->type                = type;
            return a;
        };
        if (*p == '*') {
            if (benchmarks::TextArg* a = take('i')) a->i = va_arg(args, int);
            ++p;
        }
        while (*p >= '0' && *p <= '9')
            ++p;
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                if (benchmarks::TextArg* a = take('i')) a->i = va_arg(args, int);
                ++p;
            }
            while (*p >= '0' && *p <= '9')
                ++p;
        }
        if (*p == '\0') break;
        // The walk must stop here: reading an argument with the wrong type would misplace all
        // those after it.
        if (strchr("hlLqjzt", *p) != nullptr) {
            call.complete = false; // sized conversions are not followed
            return;
        }
        if (strchr("diucxXo", *p) != nullptr) {
            if (benchmarks::TextArg* a = take('i')) a->i = va_arg(args, int);
        } else if (strchr("fFeEgGaA", *p) != nullptr) {
            if (benchmarks::TextArg* a = take('d')) a->d = va_arg(args, double);
        } else if (*p == 's') {
            const char* s = va_arg(args, const char*);
            if (benchmarks::TextArg* a = take('s')) copy_bounded(a->s, sizeof a->s, s != nullptr ? s : "");
        } else {
            call.complete = false;
            return;
        }
        if (!call.complete) return;
    }
}

// A call of formatter with format and the arguments in args (which stay unread).
benchmarks::TextCall begin_call(benchmarks::Formatter formatter, const char* format, va_list args) {
    benchmarks::TextCall call;
    call.formatter = formatter;
    copy_bounded(call.format, sizeof call.format, format);
    // Reading through a copy leaves args at the first argument, so the caller can still format
    // with it.
    va_list copy;
    va_copy(copy, args);
    read_args(call, format, copy);
    va_end(copy);
    // A format cut to the field's size would not produce the same text again.
    if (strlen(format) >= sizeof call.format) call.complete = false;
    return call;
}

void log(const benchmarks::TextCall& call) {
    // When the log is full, further calls are dropped and count stays at the array's size.
    if (avistack_text_log.count < sizeof avistack_text_log.calls / sizeof avistack_text_log.calls[0])
        avistack_text_log.calls[avistack_text_log.count++] = call;
}

int capacity(const ELEMENT_STRING* element) {
    return element->max_string_length + 1;
}

} // namespace

extern "C" int wsprintfA(char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Held back rather than logged, since the element is not known yet; the next wsprintfA
    // overwrites it, so output that never reaches text_copy leaves no entry.
    g_pending = begin_call(benchmarks::Formatter::Int, format, args);
    int n     = vsnprintf(buffer, WSPRINTF_LIMIT + 1, format, args);
    va_end(args);
    g_pending_output = buffer;
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    // vsnprintf returns the length the whole text would have had, so a cut text is reported at the
    // limit.
    return n > WSPRINTF_LIMIT ? WSPRINTF_LIMIT : n;
}

void text_copy(ELEMENT_STRING* element, const char* text) {
    // Compares addresses, not contents: text still in the buffer of the last wsprintfA is logged
    // as that formatter call, anything else as a plain copy.
    if (text == g_pending_output) {
        g_pending.element = element;
        log(g_pending);
    } else {
        benchmarks::TextCall call;
        call.element   = element;
        call.formatter = benchmarks::Formatter::Copy;
        copy_bounded(call.format, sizeof call.format, text);
        call.complete = strlen(text) < sizeof call.format;
        log(call);
    }
    // Each pending call is matched once; a second copy from the same buffer without a new
    // wsprintfA is logged as a copy.
    g_pending_output = nullptr;
    // The call is logged even when the element has no buffer to write to.
    if (element->string == nullptr) return;
    int limit = capacity(element) - 1;
    int n     = 0;
    for (; n < limit && text[n] != '\0'; ++n)
        element->string[n] = text[n];
    element->string[n] = '\0';
}

void text_format_float(ELEMENT_STRING* element, const char* format, ...) {
    va_list args;
    va_start(args, format);
    benchmarks::TextCall call = begin_call(benchmarks::Formatter::Float, format, args);
    call.element              = element;
    log(call);
    if (element->string != nullptr) format_fixed(element->string, capacity(element), format, args);
    va_end(args);
}
