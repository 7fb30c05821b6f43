// avistack-sim: the stand-in host on the command line.
#include "sim/cli/cli.h"

#include <iostream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
#if defined(_WIN32)
    // Traces must be byte-identical to the native build's: no CR before LF.
    _setmode(_fileno(stdout), _O_BINARY);
    // The pipe protocol's requests are read as bytes too.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    std::vector<std::string> args(argv + 1, argv + argc);
    return sim::run_command_line(args, std::cout, std::cerr);
}
