// The host's side of the line protocol (sim/pipe_protocol.h): a module
// driven one request at a time over standard input and output, so that a
// native program can run the Windows host under Wine as a child process.
#pragma once

#include "sim/cli.h"
#include "sim/host.h"

#include <istream>
#include <ostream>
#include <string>

namespace sim {

// Reads one line of at most max bytes, without its newline and a CR before
// it. False at the end of input with nothing read. A longer line is read to
// its end and dropped, with too_long set.
bool read_bounded_line(std::istream& in, std::size_t max, std::string& line, bool& too_long);

class PipeSession {
  public:
    explicit PipeSession(Host& host) : host_(host) {}
    // Writes the answer to one request line: one line of JSON, and after a
    // frame's header line the frame's bytes.
    void answer(const std::string& line, std::ostream& out);

  private:
    Host& host_;
};

// Loads the module, says so, then answers requests until the input ends.
// 0 at the end of input; 1 when the module does not load or the output
// cannot be written.
int command_pipe(const CliOptions& options, std::istream& in, std::ostream& out, std::ostream& err);

} // namespace sim
