/*
 * Accepts a key event for a host and ignores it.
 */
#include "sim/receivers.h"

#include "sim/host.h"

namespace sim {

void receive_key_event(Host&, uint32_t) {}

} // namespace sim
