// A short text that identifies what a placement's picture is drawn from, so
// that whoever shows pictures can tell a changed one without drawing it.
#pragma once

#include "sim/host/draw_items.h"

#include <string>
#include <vector>

namespace sim {

// Every field of every item and the light, hashed: equal for equal pictures,
// and different for any change the host would draw.
std::string draw_items_key(const std::vector<DrawItem>& items, bool night);

} // namespace sim
