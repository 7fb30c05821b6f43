// The walk of a gauge's element tree, as the host makes it.
#pragma once

#include "host/panels.h"
#include "sim/host/module_tables.h"

#include <cstddef>
#include <functional>
#include <string>

namespace sim {

// Calls visit for every element of the tree under root in tree order: an
// element, then the tree of each of its children in turn. path names the
// element by its place: "1" for the root, "1.2" for the root's second child.
// False, and visit called no further, when the tree nests deeper than
// kMaxElementDepth or holds more than kMaxElementsPerGauge elements (the
// module's table check refuses such trees first; a child list that leads back
// up the tree would otherwise be walked without end).
bool for_each_element(ELEMENT_HEADER* root,
                      const std::function<void(ELEMENT_HEADER* element, const std::string& path)>& visit);

} // namespace sim
