// The panel bench: a local web server that runs the module at the host's 18
// updates a second on a thread of its own and offers a browser page every
// placement as the host draws it, the panel variables, sim values and
// failures, the panel light, pause, single steps, speed and the mouse. It
// records what the user does as a scenario, and loads the module again when
// its file is rebuilt, keeping the sim values.
#pragma once

#include "sim/cli.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace sim {

struct BenchSettings {
    // Takes a line for the server's output (reloads of the module, and why a
    // new file did not load); called on the bench's simulation thread.
    std::function<void(const std::string&)> log;
    // How often the bench looks at the module file for a rebuild.
    std::chrono::milliseconds poll{1000};
};

class BenchServer {
  public:
    // Loads the module and sets up the panel on the bench's simulation thread,
    // then binds the address and starts answering requests on a thread of its
    // own. Null with a message when any of that fails.
    static std::unique_ptr<BenchServer> start(const CliOptions& cli, const ServeOptions& serve,
                                              std::string& error, const BenchSettings& settings = {});
    // Stops answering, stops the simulation and unloads the module.
    ~BenchServer();
    BenchServer(const BenchServer&)            = delete;
    BenchServer& operator=(const BenchServer&) = delete;

    int port() const;
    // http://ADDRESS:PORT/
    std::string address() const;

    struct Impl;

  private:
    explicit BenchServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace sim
