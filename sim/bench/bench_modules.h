// The bench's simulation of a panel window whose lines name several modules,
// found in a gauges folder: each module runs in a host of its own, in a child
// process over the pipe protocol (the native host allows one host a process),
// and the window's placements are those of all of them. A module that cannot
// run, or whose host dies, takes only its own placements down.
#pragma once

#include "sim/bench/bench_host.h"
#include "sim/bench/pipe_client.h"
#include "sim/scenario/panel_modules.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim {

// The module hosts a window starts at most: each is a process (a Wine one
// for a DLL, some tens of MiB), and a folder of hundreds of modules would
// otherwise start hundreds. The lines of modules past it say so.
constexpr size_t kDefaultMaxModuleHosts = 32;

// What the modules' children are started with.
struct ModuleHosts {
    std::string native_host; // the native avistack-sim, which serves the pipe protocol
    std::string font;
    PipeTimeouts timeouts{PipeTimeouts().start, kModuleAnswerDeadline};
    size_t max_hosts = kDefaultMaxModuleHosts;
};

class WindowHosts : public BenchHost {
  public:
    // Looks a line's module up in the folder and places the gauge in its
    // host, started at the module's first line. False with the reason the
    // line does not run: the module is not there or does not load, or it
    // has no such gauge.
    virtual bool place_line(const std::string& module, const std::string& gauge, std::string& error) = 0;
    // Starts the hosts of the modules the lines name, side by side, before
    // the lines are placed; a module that does not start says why when its
    // line is placed.
    virtual void start_modules(const std::vector<std::string>& modules) = 0;
    // Whether the folder's modules run natively, under Wine or both.
    std::string build() const override = 0;
};

// The module files are copied before they run (copy gives a private copy of
// the file at source and its path; as_original names the file again in
// messages about the copy), so that a module rebuilt meanwhile cannot change
// under its host.
struct ModuleCopier {
    std::function<bool(const std::string& source, std::string& copy, std::string& error)> copy;
    std::function<std::string(const std::string& message, const std::string& copy, const std::string& source)>
        as_original;
};

std::unique_ptr<WindowHosts> open_window_hosts(const std::string& dir, const ModuleHosts& hosts,
                                               const ModuleCopier& copier);

} // namespace sim
