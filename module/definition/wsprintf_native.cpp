// Stand-in for the Windows integer formatter on the native build. For the
// conversions the module uses (%d with width, %s) it matches the Windows
// function, and like it never writes more than 1024 characters and a NUL.
#include "module/definition/text.h"

#include <stdarg.h>
#include <stdio.h>

extern "C" int wsprintfA(char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, WSPRINTF_LIMIT + 1, format, args);
    va_end(args);
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    return n > WSPRINTF_LIMIT ? WSPRINTF_LIMIT : n;
}
