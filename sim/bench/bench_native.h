// The bench's simulation in this process: sim::Host over a native module.
#pragma once

#include "sim/bench/bench_host.h"

#include <memory>
#include <string>

namespace sim {

std::unique_ptr<BenchHost> open_native_host(const std::string& path, const std::string& font,
                                            std::string& error);

} // namespace sim
