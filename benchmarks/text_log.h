// The formatter calls of one update, as the recording build of the module
// (benchmarks/recording_text.cpp) logs them: which element, which formatter, the
// format and the arguments, read by the format's conversions.
#pragma once

#include "host/panels.h"

#include <stddef.h>

namespace benchmarks {

enum class Formatter { Copy, Int, Float };

struct TextArg {
    char type   = 'i'; // 'i' int, 'd' double, 's' string, '?' a conversion the log does not follow
    long long i = 0;
    double d    = 0.0;
    char s[64]  = {};
};

constexpr int kTextArgs = 8;

struct TextCall {
    const ELEMENT_STRING* element = nullptr;
    Formatter formatter           = Formatter::Copy;
    char format[64]               = {}; // the format, or for a copy the text copied
    int arg_count                 = 0;
    bool complete                 = true; // every argument followed
    TextArg args[kTextArgs];
};

struct TextLog {
    size_t count = 0; // calls since the log was last emptied
    TextCall calls[256];
};

} // namespace benchmarks

// The recording build exports its log under this name.
#define AVISTACK_TEXT_LOG_SYMBOL "avistack_text_log"
