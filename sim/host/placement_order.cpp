/*
 * Moves one named gauge to just before another, leaving the list alone if either is absent.
 */
#include "sim/host/placement_order.h"

#include <algorithm>

namespace sim {

static const char* const kDigitalCom1Nav1 = "RadioCom1Nav1";
static const char* const kDrumCom1Nav1    = "RadioCom1Nav1_1";

std::vector<std::string> default_placement_order(std::vector<std::string> names) {
    auto digital = std::find(names.begin(), names.end(), kDigitalCom1Nav1);
    auto drums   = std::find(names.begin(), names.end(), kDrumCom1Nav1);
    if (digital == names.end() || drums == names.end() || digital < drums) return names;
    // The erase invalidates the iterators, so the name is copied first and the drum unit looked up
    // again.
    std::string moved = *digital;
    names.erase(digital);
    names.insert(std::find(names.begin(), names.end(), kDrumCom1Nav1), moved);
    return names;
}

} // namespace sim
