// The order in which the host places a module's gauges when no panel
// configuration gives one.
#pragma once

#include <string>
#include <vector>

namespace sim {

// The gauge table's order, except that the digital COM1/NAV1 unit goes just
// before the COM1/NAV1 drum unit: both set the COM1 and NAV1 power, the one
// updated last decides, and only the drum unit reads SW_NAV1_ON.
std::vector<std::string> default_placement_order(std::vector<std::string> table_order);

} // namespace sim
