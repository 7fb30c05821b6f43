// The bench's simulation in a child process: the Windows host under Wine,
// driven over its pipe protocol, running the DLL the simulator loads.
#pragma once

#include "sim/bench/bench_host.h"
#include "sim/bench/pipe_client.h"
#include "sim/host/module_file.h"

#include <memory>
#include <string>

namespace sim {

// The Windows host that runs the DLL at original, built for machine (the
// DLL's): avistack-sim.exe (or the release's avistack-sim64.exe) beside it,
// in a preview folder beside it or beside its folder (as the release keeps
// it), or in the sim folder beside its own folder (as in a build tree);
// empty when in none for that machine.
std::string windows_host_for(const std::string& original, PeMachine machine);

// What the bench calls the Windows host of that machine under Wine:
// "windows i686 (wine)" or "windows x86-64 (wine)".
std::string windows_build_name(PeMachine machine);

// A host in a child process, driven over the pipe protocol.
class ChildHost : public BenchHost {
  public:
    // The child's pipes, which say what became of it once it is gone.
    virtual const PipeClient& client() const = 0;
};

// Starts the command, a host serving the pipe protocol on the module at path;
// build names it as BenchHost::build does.
std::unique_ptr<ChildHost> open_child_host(const ChildCommand& command, const std::string& path,
                                           const std::string& build, std::string& error,
                                           const PipeTimeouts& timeouts = PipeTimeouts());

// The Windows host under Wine on the DLL at path (a copy of original): the
// host built for the DLL's machine, in that machine's Wine prefix.
std::unique_ptr<ChildHost> open_wine_child(const std::string& path, const std::string& original,
                                           const std::string& font, std::string& error,
                                           const PipeTimeouts& timeouts = PipeTimeouts());

// Starts the Windows host on the DLL at path (a copy of original).
std::unique_ptr<BenchHost> open_wine_host(const std::string& path, const std::string& original,
                                          const std::string& font, std::string& error,
                                          const PipeTimeouts& timeouts = PipeTimeouts());

} // namespace sim
