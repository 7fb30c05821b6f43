/*
 * Pairs each built-in scenario's text with the name it goes by, in one table built on the first
 * call.
 */
#include "sim/cli/cli.h"

namespace sim {

const std::vector<DemoScene>& demo_scenes() {
    static const std::vector<DemoScene> scenes = {
        {"transponder", demo_transponder()},
        {"approach", demo_approach()},
        {"com-nav", demo_com_nav()},
        {"fuel", demo_fuel()},
        {"flight", demo_flight(), sample_panel(), 0.75, true, demo_flight_timeline},
    };
    return scenes;
}

} // namespace sim
