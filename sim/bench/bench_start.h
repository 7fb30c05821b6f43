// The values the bench starts with: what a radio stack shows when the
// aircraft is ready to go, every frequency in its band.
#pragma once

namespace sim {

class BenchHost;

// COM and NAV frequencies, the ADF at 350.0 kHz, squawk 1200, a DME station
// on NAV1 and none on NAV2, and fuel on board. Panel variables are left to
// the gauges, which switch their radios on at the first update.
void set_starting_values(BenchHost& host);

} // namespace sim
