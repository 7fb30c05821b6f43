// The panel bench: a local web server that runs the module at the host's 18
// updates a second on a thread of its own and offers a browser page every
// placement as the host draws it, the panel variables, sim values and
// failures, the panel light, pause, single steps, speed and the mouse. It
// records what the user does as a scenario, and loads the module again when
// its file is rebuilt, keeping the sim values.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// What the bench runs and where it listens.
struct BenchOptions {
    std::string module_path; // empty: the module beside the program
    std::string font_path;   // empty: the default font
    std::string panel_path;  // a panel configuration to lay the gauges out by
    int panel_window = 0;    // which of its windows
    // With a panel: the folder where every module the window names is looked
    // up, each run in a host of its own (a child process); module_path is
    // then not used.
    std::string gauges_dir;
    // The native avistack-sim those children run, and the one that loads a
    // rebuilt module_path before the bench does; empty: the one beside this program.
    std::string native_host;
    std::string bind = "127.0.0.1";
    int port         = 8118; // 0: any free port
};

struct BenchSettings {
    // Takes a line for the server's output (reloads of the module, and why a
    // new file did not load); called on the bench's simulation thread.
    std::function<void(const std::string&)> log;
    // How often the bench looks at the module file for a rebuild.
    std::chrono::milliseconds poll{1000};
    // Without, the bench opens no socket and answers only handle(), as if it
    // listened on the port the serve options name.
    bool listen = true;
};

// A request as it arrives, for handle(): target is the path with its query,
// as on the request line.
struct BenchRequest {
    std::string method, target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

struct BenchResponse {
    int status = 0;
    std::string content_type, body;
    std::vector<std::pair<std::string, std::string>> headers;
};

class BenchServer {
  public:
    // Loads the module and sets up the panel on the bench's simulation thread,
    // then binds the address and starts answering requests on a thread of its
    // own. Null with a message when any of that fails.
    static std::unique_ptr<BenchServer> start(const BenchOptions& options, std::string& error,
                                              const BenchSettings& settings = {});
    // Stops answering, stops the simulation and unloads the module.
    ~BenchServer();
    BenchServer(const BenchServer&)            = delete;
    BenchServer& operator=(const BenchServer&) = delete;

    // Answers a request as the server would have answered it on its socket.
    BenchResponse handle(const BenchRequest& request);

    // Ends the recording that runs, if one does, and writes its scenario
    // into the folder under the name the bench gave it (never over another
    // file). Gives the path written, empty when no recording ran; false with
    // a message when it cannot be written.
    bool save_recording(const std::string& folder, std::string& written, std::string& error);

    int port() const;
    // http://ADDRESS:PORT/
    std::string address() const;

    struct Impl;

  private:
    struct Transport;
    explicit BenchServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    std::unique_ptr<Transport> transport_;
};

} // namespace sim
