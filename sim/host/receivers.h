// The host's radios: what the key events that gauges send do to the sim values.
#pragma once

#include <cstdint>

namespace sim {

class Host;

// Applies a key event to the receiver it tunes; events the host does not model do nothing.
void receive_key_event(Host& host, uint32_t event_id);

} // namespace sim
