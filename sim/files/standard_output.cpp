#include "sim/files/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace sim {

bool PrivateStandardOutput::take(std::string& error) {
    std::cout.flush();
    std::fflush(stdout);
#if defined(_WIN32)
    int own = _dup(1);
    if (own < 0 || _setmode(own, _O_BINARY) < 0 || _dup2(2, 1) != 0 ||
        !SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE))) {
#else
    int own = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (own < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
#endif
        error = std::string("cannot keep standard output for the answers: ") + std::strerror(errno);
        return false;
    }
    buffer_.attach(own);
    return true;
}

} // namespace sim
