// What the bench's inspector tells of an element record beyond its state:
// its type and the callbacks the host calls for it.
#pragma once

#include "host/panels.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// "static image", "string", "icon", "moving image" and the other types by
// name, or "type N".
std::string element_type_name(UINT32 element_type);
// The addresses of the element's update callbacks, in the order the host
// calls them; null callbacks are left out.
std::vector<std::uintptr_t> element_callbacks(const ELEMENT_HEADER& element);
// The gauge callback's address, 0 for none.
std::uintptr_t gauge_callback(const GAUGEHDR& gauge);

} // namespace sim
