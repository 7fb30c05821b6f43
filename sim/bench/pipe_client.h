// The native side of the host's pipe protocol (sim/scenario/pipe_protocol.h): starts
// a host that serves it as a child process (the Windows host under Wine, as
// a rule), sends it requests and reads its answers, with a time limit on
// each. A child that dies or stops answering is reported with its exit
// status or signal and the last words it wrote to its standard error.
#pragma once

#include "sim/host/module_file.h"
#include "sim/render/host_render.h"
#include "sim/render/render.h"

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sim {

struct ChildCommand {
    std::vector<std::string> argv; // the program (looked up on PATH) and its arguments
    // Set in the child's environment, over what this process has.
    std::vector<std::pair<std::string, std::string>> env;
    // The child leads a process group of its own; when it ends, or is
    // stopped, everything else in that group is killed too.
    bool whole_group = true;
    // The bytes of data (heap and other private writable memory, RLIMIT_DATA)
    // the child may have; 0 for no limit. Set through prlimit(1), which sets
    // the limit and then runs the program, so that it holds from the start.
    std::uint64_t memory_limit = 0;
};

// The memory limit of a module's host: far more than a host and its module
// use (some tens of MiB), so that only a runaway module meets it. An
// address-space limit (RLIMIT_AS) would keep Wine from starting, which
// reserves large ranges of addresses at once; the data limit counts what is
// written to. Builds with AddressSanitizer or ThreadSanitizer (whose hosts
// are built alike) reserve terabytes for their shadow memory and get none.
constexpr std::uint64_t kModuleHostMemoryBytes = std::uint64_t(1) << 30;
std::uint64_t module_host_memory_limit();

// wine WINDOWS_HOST --module MODULE [--font FONT] pipe, with Wine's own
// installers, menu entries and debug output turned off. The i686 host runs
// in the Wine prefix this process has (WINEPREFIX, or Wine's default
// ~/.wine); the x86-64 host in a 64-bit prefix of its own, the same path
// with 64 appended (a 32-bit prefix cannot start a 64-bit program).
ChildCommand wine_pipe_command(const std::string& windows_host, const std::string& module,
                               const std::string& font, PeMachine machine = PeMachine::I686);

// The Wine prefix of the x86-64 host, as above.
std::string wine64_prefix();

// NATIVE_HOST --module MODULE [--font FONT] pipe: the native host on a module
// of its own, in a process of its own.
ChildCommand native_pipe_command(const std::string& native_host, const std::string& module,
                                 const std::string& font);

// Whether a program named wine is on PATH; without, the message says how to
// install it.
bool find_wine(std::string& error);

// Kills every child this process started and has not yet reaped (the whole
// group of one that leads its own), so that a stop waits on no module that
// hangs; their clients then find them gone. A Wine child alone: the services
// of its prefix, which other Wine children share, live on.
void kill_child_hosts();

struct PipeTimeouts {
    // A first start of Wine makes its prefix, which takes a while.
    std::chrono::milliseconds start{std::chrono::minutes(3)};
    std::chrono::milliseconds answer{std::chrono::seconds(20)};
};

// How long a module host of a window has for each answer once it runs (an
// update, a press, a hover, a frame): the bench waits while it does, and a
// module's update takes microseconds. One past it is stopped and down.
constexpr std::chrono::milliseconds kModuleAnswerDeadline{500};

class PipeClient {
  public:
    // Starts the child and reads its first line; null with a message when it
    // cannot be started, does not load its module or does not say so in time.
    static std::unique_ptr<PipeClient> start(const ChildCommand& command, const PipeTimeouts& timeouts,
                                             std::string& error);
    // Closes the child's input, waits a moment for it to end, then stops it.
    ~PipeClient();
    PipeClient(const PipeClient&)            = delete;
    PipeClient& operator=(const PipeClient&) = delete;

    // One request and its answer. False with the host's message when it
    // refuses the request, or with what became of the child when it died or
    // did not answer in time (then running() is false, and every request
    // after gets the same message).
    bool request(const nlohmann::json& request, nlohmann::json& answer, std::string& error);
    // The picture of a placement, as the host draws it.
    bool frame(int placement, Image& image, std::string& error);
    // Brings copy up to the picture of a placement, as
    // HostRenderer::update_copy does: the host sends only the rectangle that
    // changed since the copy it numbered copy.version, or the whole picture
    // for any other, which is then compared here.
    bool update_copy(int placement, FrameCopy& copy, PixelRect& changed, bool& resized, std::string& error);

    // The child's first line: its gauges.
    const nlohmann::json& hello() const { return hello_; }
    bool running() const { return pid_ > 0; }
    // Why the child is gone, once it is.
    const std::string& ended() const { return ended_; }
    // What became of a child that is gone: its exit status, or the signal
    // that ended it (-1 for the one it did not end by), and the last line it
    // wrote to its standard error. Both are -1 for a child this side stopped.
    int exit_status() const { return exit_status_; }
    int end_signal() const { return end_signal_; }
    const std::string& last_words() const { return last_words_; }

  private:
    PipeClient() = default;
    bool read_line(std::chrono::milliseconds limit, std::string& line, std::string& error);
    // The next count bytes the child wrote, into out.
    bool read_bytes(size_t count, std::chrono::milliseconds limit, uint8_t* out, std::string& error);
    // Ends the talk over an answer that breaks the protocol.
    bool refuse_answer(const std::string& what, const nlohmann::json& header, std::string& error);
    bool fill(std::chrono::steady_clock::time_point deadline, std::string& error);
    bool send(const std::string& line, std::string& error);
    // The next answer line; for a request (id > 0), only one that echoes its id.
    bool answer_line(std::chrono::milliseconds limit, nlohmann::json& answer, std::string& error,
                     std::uint64_t id = 0);
    // Stops the child (killed when kill is set), waits for it and keeps what
    // became of it, with the reason for ending the talk before it.
    void end_child(const std::string& why, bool kill);
    void read_errors();

    pid_t pid_    = -1;
    int to_child_ = -1, from_child_ = -1, errors_ = -1;
    std::string program_;
    std::string received_; // read from the child, not yet taken
    std::string error_tail_;
    std::string ended_;
    int exit_status_ = -1, end_signal_ = -1;
    std::string last_words_;
    nlohmann::json hello_;
    PipeTimeouts timeouts_;
    bool whole_group_      = true;
    std::uint64_t last_id_ = 0; // of the last request sent
};

} // namespace sim
