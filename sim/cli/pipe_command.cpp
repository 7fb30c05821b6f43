/*
 * Serves a host over a pair of streams, one request per line. A first JSON line reports either
 * that the host is ready, with its gauge names, or why it could not start. After that a single
 * session handles the requests until the input ends or the output fails.
 */
#include "sim/cli/cli.h"

#include "sim/files/output_file.h"
#include "sim/files/standard_output.h"
#include "sim/host/host.h"
#include "sim/scenario/json_text.h"
#include "sim/scenario/pipe_protocol.h"
#include "sim/scenario/pipe_session.h"

#include <nlohmann/json.hpp>

#include <iostream>

namespace sim {

using nlohmann::json;

int command_pipe(const CliOptions& options, std::istream& in, std::ostream& standard_output,
                 std::ostream& err) {
    std::string error;
    // On the process's own standard output the answers are the only writer,
    // the module's output going to standard error.
    PrivateStandardOutput own;
    // Done before the host is created, so the module is loaded with the redirection in place. A
    // caller's other stream is used as it is.
    if (&standard_output == &std::cout && !own.take(error)) {
        err << "avistack-sim: " << error << "\n";
        return 1;
    }
    std::ostream& out = &standard_output == &std::cout ? own.stream() : standard_output;
    std::string path  = options.module_path.empty() ? default_module_path() : options.module_path;
    std::unique_ptr<Host> host;
    error = fonts_refusal(options);
    if (error.empty()) host = Host::create(path, error);
    // Reached with no host both when the fonts are refused and when creation fails; error holds
    // the reason either way.
    if (!host) {
        out << json_text({{"ok", false}, {"error", error}}) << '\n' << std::flush;
        err << "avistack-sim: " << error << "\n";
        return 1;
    }
    out << json_text({{"ok", true}, {"ready", true}, {"gauges", host->gauge_names()}}) << '\n' << std::flush;
    PipeSession session(*host, options.font_path);
    std::string line;
    bool too_long = false;
    // The output is tested first, so no further request is read once answers cannot be delivered.
    // An overlong request is refused and the loop goes on.
    while (out.good() && read_bounded_line(in, kPipeMaxRequestBytes, line, too_long)) {
        if (too_long)
            out << json_text({{"ok", false},
                              {"error", "the request is longer than " + std::to_string(kPipeMaxRequestBytes) +
                                            " bytes"}})
                << '\n'
                << std::flush;
        else
            session.answer(line, out);
    }
    if (!flushed(out, "the answers", error)) {
        err << "avistack-sim: " << error << "\n";
        return 1;
    }
    return 0;
}

} // namespace sim
