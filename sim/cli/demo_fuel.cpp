#include "sim/cli/cli.h"

namespace sim {

// A flight burning 9.6 an hour at 120 kt towards a waypoint 70 NM ahead:
// STEP is pressed through all five functions as the fuel goes down, then
// AUTO takes the present quantity as the new reference.
const char* demo_fuel() {
    return R"json({
  "gauges": ["FuelFlow"],
  "steps": [
    {"tokens": {"386": 48, "137": 9.6, "138": 57.6}},
    {"sim": {"GPS WP DISTANCE": 70, "GPS IS ACTIVE WAY POINT": 1, "GPS GROUND SPEED": 120}},
    {"update": 1},
    {"render": "fuel-1-used-at-departure.png"},
    {"tokens": {"386": 45.6}},
    {"sim": {"GPS WP DISTANCE": 40}},
    {"update": 20},
    {"render": "fuel-2-used.png"},
    {"click": {"gauge": "FuelFlow", "x": 130, "y": 343}},
    {"update": 1},
    {"render": "fuel-3-remaining-step-pressed.png"},
    {"click": {"gauge": "FuelFlow", "x": 130, "y": 343}},
    {"update": 4},
    {"render": "fuel-4-endurance.png"},
    {"click": {"gauge": "FuelFlow", "x": 130, "y": 343}},
    {"update": 4},
    {"render": "fuel-5-required.png"},
    {"click": {"gauge": "FuelFlow", "x": 130, "y": 343}},
    {"update": 4},
    {"render": "fuel-6-reserve.png"},
    {"tokens": {"386": 43.2}},
    {"sim": {"GPS WP DISTANCE": 0, "GPS IS ACTIVE WAY POINT": 0}},
    {"click": {"gauge": "FuelFlow", "x": 130, "y": 343}},
    {"update": 4},
    {"render": "fuel-7-used-at-the-waypoint.png"},
    {"click": {"gauge": "FuelFlow", "x": 275, "y": 343}},
    {"update": 1},
    {"render": "fuel-8-auto-pressed.png"},
    {"fail": [21]},
    {"light": "night"},
    {"update": 4},
    {"render": "fuel-9-avionics-failure-at-night.png"}
  ]
})json";
}

} // namespace sim
