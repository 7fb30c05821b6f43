#include "sim/cli/cli.h"

namespace sim {

// The transponder squawks 1200 in SBY, is set to 7700 at ALT so that its lamp
// blinks, tested, loses its panel power for a moment, and is seen at night.
const char* demo_transponder() {
    return R"json({
  "gauges": ["RadioTrans"],
  "steps": [
    {"tokens": {"38": "0x1200"}},
    {"vars": {"SW_TRANS_POS": 1}},
    {"update": 1},
    {"render": "transponder-1-standby.png"},
    {"tokens": {"38": "0x7700"}},
    {"vars": {"SW_TRANS_POS": 3}},
    {"update": 1},
    {"render": "transponder-2-alt-reply.png"},
    {"update": 30},
    {"render": "transponder-3-alt-dark.png"},
    {"vars": {"SW_TRANS_POS": 4}},
    {"update": 1},
    {"render": "transponder-4-test.png"},
    {"fail": [20]},
    {"update": 1},
    {"render": "transponder-5-electrical-failure.png"},
    {"fail": []},
    {"light": "night"},
    {"vars": {"SW_TRANS_POS": 2}},
    {"update": 1},
    {"render": "transponder-6-night.png"}
  ]
})json";
}

} // namespace sim
