// The command line of avistack-sim: global options, then a command and its own.
#include "sim/cli/cli.h"

#include "sim/render/font_check.h"
#include "sim/scenario/json_text.h"
#include "sim/scenario/pipe_session.h"

#include <iostream>

#include <charconv>
#include <map>
#include <set>

namespace sim {

namespace {

constexpr int kUsageError = 2;
constexpr long kMaxWindow = 999;
constexpr long kMaxPort   = 65535;

#if defined(_WIN32)
// A constant and not more #if blocks, so the help text for both builds is compiled everywhere and
// usage picks between them with plain conditions.
constexpr bool kWindowsBuild = true;
#else
constexpr bool kWindowsBuild = false;
#endif

// The help lists what this build runs: the Windows build has no bench.
int usage(std::ostream& out, int code) {
    // Goes to out with code 0 for --help and to err with kUsageError after a mistake; the code is
    // handed back so that callers can return the call itself. The defaults quoted in the text are
    // typed by hand and must follow the code: seed, updates and every in run_soak_command, the
    // address and port in ServeOptions, and the demo folder in run_command_line.
    out << "usage: avistack-sim [--module PATH" << (kWindowsBuild ? "" : " | --gauges DIR")
        << "] [--font PATH] [--panel FILE [--window N]] COMMAND\n"
           "  trace [--output DIR] SCENARIO.json\n"
           "                               run a scenario and print its trace as JSON Lines; its\n"
           "                               render steps are drawn, and written into DIR if given\n"
           "  render SCENARIO.json [DIR]   run a scenario and write its render steps into DIR (default .),\n"
           "                               laid out as the --panel window if given\n"
           "  demo [DIR]                   render the built-in scenario into DIR (default out/demo)\n"
           "  gauges                       list the gauges the module offers\n"
           "  check-panel PANEL.cfg [--gauges DIR]\n"
           "                               read a panel configuration as the simulator does and print\n"
           "                               each problem as FILE:LINE: message; with --gauges, every\n"
           "                               module a line names must be in DIR\n"
           "  soak [--seed S] [--updates N] [--every K] [--scenario FILE]\n"
           "                               N random updates of every gauge from seed S (1 and\n"
           "                               10000000 unless given), printing the trace digest\n"
           "                               every K updates (100000) and writing the run to FILE\n";
    if (!kWindowsBuild)
        out << "  serve [--port N] [--bind ADDR]\n"
               "                               the panel bench in a browser, at http://127.0.0.1:8118/ "
               "unless\n"
               "                               told otherwise (--port 0 takes any free port), with the "
               "gauges\n"
               "                               of the --panel window or else every gauge once; with\n"
               "                               --gauges, every module the window names, each in a host of\n"
               "                               its own, and a gauge that cannot run drawn as an outline\n"
               "                               that says why\n";
    out << "  pipe                         answer requests line by line on standard input, for a\n"
           "                               program that drives this host as a child process\n"
           "options:\n"
           "  --module PATH   the gauge module (default: the one beside this program)\n"
           "  --font PATH     a TrueType font for every text (default: the stand-in faces in the\n"
           "                  fonts folder beside this program, digits DSEG7 and letters DSEG14)\n"
           "  --panel FILE    a panel configuration to lay the gauges out by, --window N its\n"
           "                  window [WindowNN] (default 0); a line folder!Gauge runs the XML gauge\n"
           "                  folder/Gauge.xml, the folder beside FILE or else beside this program\n";
    if (!kWindowsBuild)
        out << "  --gauges DIR    the folder of the modules a --panel window names: module!Gauge runs\n"
               "                  DIR/module.dll (under Wine), DIR/libmodule.so or DIR/module.so, in any\n"
               "                  case; instead of --module\n";
    out << "--font is for the commands that draw (trace, render, demo" << (kWindowsBuild ? "" : ", serve")
        << "); --panel and --window are for trace, render"
        << (kWindowsBuild ? "" : " and serve, --gauges for serve") << ".\n";
    return code;
}

// The global options each command uses; --module is used by all.
const std::map<std::string, std::set<std::string>>& commands() {
    // Decides both which command names exist and which global options each accepts. A new command
    // needs a row here and a branch in run_command_line; with the row alone it would end in "wrong
    // arguments". Built once, on the first call.
    static const std::map<std::string, std::set<std::string>> table = {
        {"trace", {"--module", "--font", "--panel", "--window"}},
        {"render", {"--module", "--font", "--panel", "--window"}},
        {"demo", {"--module", "--font"}},
        {"gauges", {"--module"}},
        {"pipe", {"--module", "--font"}},
        {"soak", {"--module"}},
        {"check-panel", {"--module", "--gauges"}},
        {"serve", {"--module", "--font", "--panel", "--window", "--gauges"}},
    };
    return table;
}

// Takes decimal digits only, and the whole text must be used up: "12" gives 12, while an empty
// text, "-1", "+1", " 1", "12a" and a number beyond 64 bits are refused. Test the result before
// using value, because "12a" returns false but has already stored 12.
bool parse_number(const std::string& text, uint64_t& value) {
    auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// A command's own options: pairs of name and value, checked against the names it
// takes; a repeated one takes its last value.
bool option_pairs(const std::vector<std::string>& args, size_t from, const std::set<std::string>& names,
                  std::map<std::string, std::string>& values, std::vector<std::string>& rest,
                  std::ostream& err) {
    for (size_t i = from; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Anything without a leading dash is positional, and so are a lone "-" and an empty
        // argument. The caller judges how many of them the command may have.
        if (a.size() < 2 || a[0] != '-') {
            rest.push_back(a);
            continue;
        }
        if (names.count(a) == 0) {
            err << "avistack-sim: " << args[0] << " has no option " << a << "\n";
            return false;
        }
        if (i + 1 >= args.size()) {
            err << "avistack-sim: " << a << " needs a value\n";
            return false;
        }
        // The value is taken as it stands, even with a leading dash, and the increment keeps it
        // from being read as the next option. So --seed -5 stores "-5", which parse_number refuses
        // later.
        values[a] = args[++i];
    }
    return true;
}

int run_soak_command(const CliOptions& options, const std::vector<std::string>& args, std::ostream& out,
                     std::ostream& err) {
    std::map<std::string, std::string> values;
    std::vector<std::string> rest;
    if (!option_pairs(args, 1, {"--seed", "--updates", "--every", "--scenario"}, values, rest, err))
        return kUsageError;
    if (!rest.empty()) {
        err << "avistack-sim: soak takes options only, not " << rest.front() << "\n";
        return kUsageError;
    }
    uint64_t seed = 1, updates = 10000000, every = 100000;
    // Ties each option name to the variable it sets, so the three share one check and an absent
    // option keeps its default. Errors come in this order and not in the order typed: with both
    // --every and --seed wrong, --seed is the one named.
    for (auto [name, target] : {std::pair{"--seed", &seed}, {"--updates", &updates}, {"--every", &every}}) {
        auto it = values.find(name);
        if (it != values.end() && !parse_number(it->second, *target)) {
            err << "avistack-sim: " << name << " takes a whole number of 0 or more, not " << it->second
                << "\n";
            return kUsageError;
        }
    }
    // An absent --scenario and an empty one both become an empty path, for which command_soak
    // writes no file.
    return command_soak(options, seed, updates, every, values.count("--scenario") ? values["--scenario"] : "",
                        out, err);
}

int run_serve_command(const CliOptions& options, const std::vector<std::string>& args, std::ostream& out,
                      std::ostream& err) {
    std::map<std::string, std::string> values;
    std::vector<std::string> rest;
    if (!option_pairs(args, 1, {"--port", "--bind"}, values, rest, err)) return kUsageError;
    if (!rest.empty()) {
        err << "avistack-sim: serve takes --port N and --bind ADDR, not " << rest.front() << "\n";
        return kUsageError;
    }
    ServeOptions serve;
    if (values.count("--bind")) serve.bind = values["--bind"];
    if (values.count("--port")) {
        uint64_t port = 0;
        // The bound is checked on the 64-bit value before it is narrowed to int, so 70000 is
        // refused and not cut down to another port. 0 passes and asks for any free port.
        if (!parse_number(values["--port"], port) || port > kMaxPort) {
            err << "avistack-sim: --port takes a port number from 0 to " << kMaxPort << ", not "
                << values["--port"] << "\n";
            return kUsageError;
        }
        serve.port = static_cast<int>(port);
    }
    return command_serve(options, serve, out, err);
}

} // namespace

// Works in three stages: it pulls the global options out of the arguments, checks them against the
// command's row and against each other, then parses what is left as the command's own. After the
// first stage args[0] is the command, so "--module m.so trace a.json" and "trace a.json --module
// m.so" both leave "trace a.json".
int run_command_line(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
    CliOptions options;
    // The names seen, kept apart from the values because a value cannot show whether its option
    // was given: --window 0 and no --window both leave panel_window at 0.
    std::set<std::string> given;
    std::vector<std::string> args;
    // Global options may stand anywhere; a repeated one takes its last value.
    for (size_t i = 0; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        bool global =
            a == "--module" || a == "--font" || a == "--panel" || a == "--window" || a == "--gauges";
        if (!global) {
            // Help ends the parsing as soon as it is met, so only a mistake standing before it is
            // reported instead. Right after a global option it is taken as that option's value.
            if (a == "--help" || a == "-h") return usage(out, 0);
            // Before the command, a word with a dash can only be a wrong global option. After it
            // the word may belong to the command, so it is kept for option_pairs to judge. A lone
            // "-" passes here and is then refused as an unknown command.
            if (args.empty() && a.size() > 1 && a[0] == '-') {
                err << "avistack-sim: unknown option " << a << "\n";
                return usage(err, kUsageError);
            }
            args.push_back(a);
            continue;
        }
        if (i + 1 >= argv.size()) {
            err << "avistack-sim: " << a << " needs a value\n";
            return kUsageError;
        }
        given.insert(a);
        const std::string& value = argv[++i];
        if (a == "--window") {
            uint64_t n = 0;
            // Checked before the value is narrowed to int; 999 is accepted and 1000 refused.
            if (!parse_number(value, n) || n > static_cast<uint64_t>(kMaxWindow)) {
                err << "avistack-sim: --window takes a window number from 0 to " << kMaxWindow << ", not "
                    << value << "\n";
                return kUsageError;
            }
            options.panel_window = static_cast<int>(n);
        } else {
            (a == "--module"   ? options.module_path
             : a == "--font"   ? options.font_path
             : a == "--gauges" ? options.gauges_dir
                               : options.panel_path) = value;
        }
    }
    // Global options alone name no command, and args[0] below needs at least one entry.
    if (args.empty()) return usage(err, kUsageError);
    const std::string& command = args[0];
    auto known                 = commands().find(command);
    if (known == commands().end()) {
        err << "avistack-sim: unknown command " << command << "\n";
        return usage(err, kUsageError);
    }
    // An option the command would ignore is refused, so the user does not believe it took effect.
    // The set is sorted, so "gauges --panel p --font f" complains about --font first.
    for (const std::string& option : given) {
        if (known->second.count(option) == 0) {
            err << "avistack-sim: " << command << " does not use " << option << "\n";
            return kUsageError;
        }
    }
    if (given.count("--window") && !given.count("--panel")) {
        err << "avistack-sim: --window picks a window of the --panel file, and there is none\n";
        return kUsageError;
    }
    // Only serve and check-panel accept --gauges, so this check and the next one concern serve.
    // check-panel is exempt because its panel file is a positional argument, and because it uses
    // both options at once: the module for its gauge names, the folder to look for the modules
    // named.
    if (given.count("--gauges") && !given.count("--panel") && command != "check-panel") {
        err << "avistack-sim: --gauges finds the modules a --panel window names, and there is none\n";
        return kUsageError;
    }
    if (given.count("--gauges") && given.count("--module") && command != "check-panel") {
        err << "avistack-sim: --gauges finds every module in its folder; leave out --module\n";
        return kUsageError;
    }
    // A font that cannot be drawn with is refused before a command draws.
    std::string font_error;
    if (given.count("--font") && !check_font_file(options.font_path, font_error)) {
        // A program driving the pipe reads standard output, so the refusal is put there as a JSON
        // object besides the message on err.
        if (command == "pipe") out << json_text({{"ok", false}, {"error", font_error}}) << '\n';
        err << "avistack-sim: " << font_error << "\n";
        return 1;
    }
    // These two have several options of their own and parse them in their own functions. The other
    // commands share the parsing below, where trace alone has an option.
    if (command == "soak") return run_soak_command(options, args, out, err);
    if (command == "serve") return run_serve_command(options, args, out, err);

    std::map<std::string, std::string> values;
    std::vector<std::string> rest;
    std::set<std::string> own;
    if (command == "trace") own = {"--output"};
    if (!option_pairs(args, 1, own, values, rest, err)) return kUsageError;
    // command_trace treats an empty folder as none given, so without this check an empty --output
    // would draw the steps and silently leave them unwritten.
    if (values.count("--output") && values["--output"].empty()) {
        err << "avistack-sim: --output names the folder to write the render steps into\n";
        return kUsageError;
    }
    // Each command is matched together with its number of positional arguments. A known command
    // with the wrong number, such as render with three, matches none of these branches and reaches
    // the message at the end.
    if (command == "trace" && rest.size() == 1)
        return command_trace(options, rest[0], values.count("--output") ? values["--output"] : "", out, err);
    if (command == "render" && (rest.size() == 1 || rest.size() == 2))
        return command_render(options, rest[0], rest.size() == 2 ? rest[1] : ".", out, err);
    if (command == "demo" && rest.size() <= 1)
        return command_demo(options, rest.empty() ? "out/demo" : rest[0], out, err);
    if (command == "gauges" && rest.empty()) return command_gauges(options, out, err);
    if (command == "check-panel" && rest.size() == 1) return command_check_panel(options, rest[0], out, err);
    // Standard input enters here and not as a parameter, so a pipe command started through this
    // function reads the real std::cin; command_pipe itself takes any stream.
    if (command == "pipe" && rest.empty()) return command_pipe(options, std::cin, out, err);
    err << "avistack-sim: wrong arguments for " << command << "\n";
    return usage(err, kUsageError);
}

} // namespace sim
