#include "sim/cli.h"

namespace sim {

// The transponder is set to 7700, turned to ALT so that its lamp blinks, then
// to TST, and loses its panel power for a moment.
const char* demo_scenario() {
    return R"json({
  "gauges": ["RadioTrans"],
  "steps": [
    {"tokens": {"38": "0x1200"}},
    {"vars": {"SW_TRANS_POS": 1}},
    {"update": 1},
    {"render": "01-transponder-standby.png"},
    {"tokens": {"38": "0x7700"}},
    {"vars": {"SW_TRANS_POS": 3}},
    {"update": 1},
    {"render": "02-transponder-alt-reply.png"},
    {"update": 30},
    {"render": "03-transponder-alt-dark.png"},
    {"vars": {"SW_TRANS_POS": 4}},
    {"update": 1},
    {"render": "04-transponder-test.png"},
    {"fail": [20]},
    {"update": 1},
    {"render": "05-transponder-electrical-failure.png"},
    {"fail": []},
    {"light": "night"},
    {"vars": {"SW_TRANS_POS": 2}},
    {"update": 1},
    {"render": "06-transponder-night.png"}
  ]
})json";
}

} // namespace sim
