// The host's side of the pipe protocol (sim/scenario/pipe_protocol.h): a module
// driven one request at a time over standard input and output, so that a
// native program can run the Windows host under Wine as a child process.
#pragma once

#include "sim/host/host.h"
#include "sim/render/host_render.h"

#include <nlohmann/json.hpp>

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace sim {

// Reads one line of at most max bytes, without its newline and a CR before
// it. False at the end of input with nothing read. A longer line is read to
// its end and dropped, with too_long set.
bool read_bounded_line(std::istream& in, std::size_t max, std::string& line, bool& too_long);

class PipeSession {
  public:
    // Texts are drawn in the font named, or in the stand-in faces.
    PipeSession(Host& host, const std::string& font_path) : host_(host), renderer_(host) {
        renderer_.set_font_path(font_path);
        renderer_.set_warnings(nullptr);
    }
    // Writes the answer to one request line: one line of JSON, and after a
    // frame's header line the frame's bytes.
    void answer(const std::string& line, std::ostream& out);

  private:
    // The header of a "changes" answer, and in out the pixels that follow it.
    nlohmann::json changes(const nlohmann::json& body, Image& out);

    Host& host_;
    HostRenderer renderer_;
    // Per placement, the picture the client was last sent by "changes".
    std::vector<FrameCopy> sent_;
};

} // namespace sim
