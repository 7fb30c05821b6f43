// What the panel bench carries from one load of the module to the next.
#pragma once

#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sim {

class BenchHost;

// What the host holds for the simulation, carried from one load of the
// module to the next.
struct HostValues {
    std::vector<std::pair<int, uint32_t>> words; // decimal-digit tokens
    std::vector<std::pair<int, double>> floats;  // the other tokens, the tick among them
    std::map<std::string, double> vars, sim;
    std::set<int> failures;
    bool night    = false;
    int selection = 0;
};

HostValues host_values(const BenchHost& host);
void restore_values(BenchHost& host, const HostValues& values);

} // namespace sim
