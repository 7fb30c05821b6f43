// avistack-sim: the stand-in host on the command line.
#include "sim/cli.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

// Prints the help and hands back code, so that a caller can print and return in one statement: 0
// on standard output when help was asked for, 2 on the error stream for a wrong command line.
static int usage(std::ostream& out, int code) {
    out << "usage: avistack-sim [--module PATH] [--font PATH] [--panel FILE [--window N]] COMMAND\n"
           "  trace SCENARIO.json          run a scenario and print its trace as JSON Lines\n"
           "  render SCENARIO.json [DIR]   run a scenario and write its render steps into DIR (default .)\n"
           "  demo [DIR]                   render the built-in scenario into DIR (default out/demo)\n"
           "  gauges                       list the gauges the module offers\n"
           "  soak [--seed S] [--updates N] [--every K] [--scenario FILE]\n"
           "                               N random updates of every gauge from seed S (1 and\n"
           "                               10000000 unless given), printing the trace digest\n"
           "                               every K updates (100000) and writing the run to FILE\n"
           "  serve [--port N] [--bind ADDR]\n"
           "                               the panel bench in a browser, at http://127.0.0.1:8118/ unless\n"
           "                               told otherwise (--port 0 takes any free port), with the gauges\n"
           "                               of the --panel window or else every gauge once\n"
           "options:\n"
           "  --module PATH   the gauge module (default: the one beside this program)\n"
           "  --font PATH     a TrueType font for every text (default: the stand-in faces in the\n"
           "                  fonts folder beside this program, digits DSEG7 and letters DSEG14)\n"
           "  --panel FILE    a panel configuration to lay the gauges out by, --window N its window\n";
    return code;
}

// The soak command's options, as pairs of name and value after "soak".
static bool parse_soak(const std::vector<std::string>& args, uint64_t& seed, uint64_t& updates,
                       uint64_t& every, std::string& scenario) {
    // args[0] is the command, so the pairs start at 1; a last name without a value fails the
    // parse. Options not given keep the caller's values, and for one given twice the last counts.
    // On false some targets may already be changed.
    for (size_t i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return false;
        const std::string& name = args[i];
        const std::string& text = args[i + 1];
        if (name == "--scenario") {
            scenario = text;
            continue;
        }
        uint64_t* target = name == "--seed"      ? &seed
                           : name == "--updates" ? &updates
                           : name == "--every"   ? &every
                                                 : nullptr;
        if (target == nullptr) return false;
        // For an unsigned number from_chars takes neither a sign nor leading blanks, and it
        // reports overflow in ec. Comparing ptr with the end refuses "10x", which would otherwise
        // read as 10.
        auto r = std::from_chars(text.data(), text.data() + text.size(), *target);
        if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
    }
    return true;
}

int main(int argc, char** argv) {
#if defined(_WIN32)
    // Traces must be byte-identical to the native build's: no CR before LF.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    sim::CliOptions options;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // These options work before or after the command. Each takes the next word whatever it
        // looks like, and ++i skips it; as the last word, with no value to take, the option falls
        // through to the tests below.
        if ((a == "--module" || a == "--font" || a == "--panel") && i + 1 < argc) {
            (a == "--module" ? options.module_path
             : a == "--font" ? options.font_path
                             : options.panel_path) = argv[++i];
        } else if (a == "--window" && i + 1 < argc) {
            char* end = nullptr;
            long n    = std::strtol(argv[++i], &end, 10);
            // Window numbers from 0 to 999 are kept; "1000", "-3" and "2x" become -1, without a
            // message here.
            options.panel_window =
                (end != nullptr && *end == '\0' && n >= 0 && n < 1000) ? static_cast<int>(n) : -1;
        } else if (a == "--help" || a == "-h") {
            return usage(std::cout, 0);
        } else if (a.size() > 1 && a[0] == '-' && args.empty()) {
            // A dash word is refused here just when it stands ahead of the command; later ones,
            // such as --seed, go into args for the command to judge. A lone "-" is taken as an
            // argument.
            std::cerr << "avistack-sim: unknown option " << a << "\n";
            return usage(std::cerr, 2);
        } else {
            args.push_back(a);
        }
    }
    if (args.empty()) return usage(std::cerr, 2);
    const std::string& command = args[0];
    // args counts the command too, so a size of 2 means one argument. A wrong count matches none
    // of these tests and ends at the last message.
    if (command == "trace" && args.size() == 2)
        return sim::command_trace(options, args[1], std::cout, std::cerr);
    if (command == "render" && (args.size() == 2 || args.size() == 3))
        return sim::command_render(options, args[1], args.size() == 3 ? args[2] : ".", std::cout, std::cerr);
    if (command == "demo" && args.size() <= 2)
        return sim::command_demo(options, args.size() == 2 ? args[1] : "out/demo", std::cout, std::cerr);
    if (command == "gauges" && args.size() == 1) return sim::command_gauges(options, std::cout, std::cerr);
    // The usage text states the same defaults; change both together.
    uint64_t seed = 1, updates = 10000000, every = 100000;
    std::string scenario;
    // parse_soak runs only when the command is soak; if it refuses the options, control goes on to
    // the message at the end.
    if (command == "soak" && parse_soak(args, seed, updates, every, scenario))
        return sim::command_soak(options, seed, updates, every, scenario, std::cout, std::cerr);
    if (command == "serve") {
        sim::ServeOptions serve;
        for (size_t i = 1; i < args.size(); i += 2) {
            const std::string& a = args[i];
            // Once this test has passed, args[i + 1] exists.
            if (i + 1 >= args.size() || (a != "--port" && a != "--bind")) {
                std::cerr << "avistack-sim: serve takes --port N and --bind ADDR, not " << a << "\n";
                return usage(std::cerr, 2);
            }
            const std::string& value = args[i + 1];
            if (a == "--bind") {
                serve.bind = value;
                continue;
            }
            char* end = nullptr;
            long port = std::strtol(value.c_str(), &end, 10);
            // Empty text must be refused by itself, since strtol would give 0, which is a legal
            // port. An overflowing number is clamped to the limits of long and fails the range
            // test.
            if (value.empty() || *end != '\0' || port < 0 || port > 65535) {
                std::cerr << "avistack-sim: --port takes a port number from 0 to 65535, not " << value
                          << "\n";
                return 2;
            }
            serve.port = static_cast<int>(port);
        }
        return sim::command_serve(options, serve, std::cout, std::cerr);
    }
    std::cerr << "avistack-sim: unknown command or wrong arguments: " << command << "\n";
    return usage(std::cerr, 2);
}
