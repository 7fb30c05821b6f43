// The host's texts for tooltip help identifiers.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

// Empty for an identifier the host has no text for.
std::string tooltip_text(uint32_t help_id);

} // namespace sim
