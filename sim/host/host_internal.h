// What the host's own sources share beyond the host's interface: the walk
// that lists a placement's elements, and the mouse event of an expression
// run outside a click.
#pragma once

#include "sim/host/host.h"

#include <string>
#include <vector>

namespace sim {

// The elements of the tree under root, in tree order, as a new placement
// starts them; false when the tree is too deep or too large to walk.
bool flatten(ELEMENT_HEADER* root, std::vector<ElementState>& out);

extern const std::string kNoMouseEvent;

} // namespace sim
