#include "sim/cli/cli.h"

namespace sim {

// An approach: the DME counts down on NAV1 while the ADF is clicked from
// 350.0 to the 385.0 locator, the outer, middle and inner marker lamps light
// in turn, and at the end the DME is switched to NAV2, which has no station.
const char* demo_approach() {
    return R"json({
  "gauges": ["RadioDME", "RadioAdf", "RadioAudio"],
  "steps": [
    {"tokens": {"31": 12.46, "32": 128, "35": -1, "36": 0, "16": "0x350", "18": "0x0", "354": 0}},
    {"update": 1},
    {"render": "approach-1-inbound.png"},
    {"select": 20},
    {"click": {"gauge": "RadioAdf", "x": 170, "y": 20, "hold": 2}},
    {"select": 21},
    {"click": {"gauge": "RadioAdf", "x": 194, "y": 20, "hold": 4}},
    {"tokens": {"31": 9.83, "32": 121}},
    {"update": 1},
    {"render": "approach-2-adf-retuned.png"},
    {"select": 0},
    {"tokens": {"31": 5.92, "32": 112, "354": 1}},
    {"update": 1},
    {"render": "approach-3-outer-marker.png"},
    {"tokens": {"31": 2.4, "32": 104, "354": 0}},
    {"update": 1},
    {"tokens": {"31": 1.07, "32": 98, "354": 2}},
    {"update": 1},
    {"render": "approach-4-middle-marker.png"},
    {"tokens": {"31": 0.31, "32": 92, "354": 3}},
    {"update": 1},
    {"render": "approach-5-inner-marker.png"},
    {"vars": {"SW_DME_SWAP": 1}},
    {"tokens": {"31": 0.12, "32": 88, "354": 0}},
    {"update": 1},
    {"render": "approach-6-dme-nav2-no-station.png"}
  ]
})json";
}

} // namespace sim
