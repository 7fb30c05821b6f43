// The bench's simulation in a child process: the Windows host under Wine,
// driven over its line protocol, running the DLL the simulator loads.
#pragma once

#include "sim/bench/bench_simulation.h"
#include "sim/bench/pipe_client.h"

#include <memory>
#include <string>

namespace sim {

// The Windows host that runs the DLL at original: avistack-sim.exe beside it,
// or in the sim folder beside its own folder (as in a build tree); empty
// when neither is there.
std::string windows_host_for(const std::string& original);

// Starts the Windows host on the DLL at path (a copy of original).
std::unique_ptr<BenchSimulation> open_wine_simulation(const std::string& path, const std::string& original,
                                                      const std::string& font, std::string& error,
                                                      const PipeTimeouts& timeouts = PipeTimeouts());

} // namespace sim
