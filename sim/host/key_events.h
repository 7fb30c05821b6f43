// The host's names for the key events the gauges send, for traces and the bench.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

struct KeyEventInfo {
    uint32_t id;
    const char* name;
};

const std::vector<KeyEventInfo>& key_event_table();
// Null for an event the host has no name for.
const char* key_event_name(uint32_t id);

} // namespace sim
