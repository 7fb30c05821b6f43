#include "sim/cli/cli.h"

namespace sim {

// The two drum units and the digital unit tuned, retuned with a standby swap
// and the host's selection on the fraction, COM2 switched off, SW_COM1_ON
// switched off (the digital unit, placed last, takes the COM1 and NAV1 drums
// with it while its readouts stay), both back on with the standby selection,
// an avionics failure, and the stack at night.
const char* demo_com_nav() {
    return R"json({
  "gauges": ["RadioCom1Nav1_1", "RadioCom2Nav2", "RadioCom1Nav1"],
  "steps": [
    {"tokens": {"23": "0x1895", "617": "0x1910", "24": "0x0805", "872": "0x1030",
                "870": "0x2150", "27": "0x1390", "877": 0}},
    {"update": 1},
    {"render": "com-nav-1-tuned.png"},
    {"tokens": {"23": "0x1910", "617": "0x1895", "24": "0x1030", "872": "0x0805", "27": "0x1175"}},
    {"select": 5},
    {"update": 1},
    {"render": "com-nav-2-swapped-fraction-selected.png"},
    {"vars": {"SW_COM2_ON": 0}},
    {"select": 0},
    {"update": 1},
    {"render": "com-nav-3-com2-off.png"},
    {"vars": {"SW_COM1_ON": 0}},
    {"tokens": {"877": 1}},
    {"update": 1},
    {"render": "com-nav-4-com1-off.png"},
    {"vars": {"SW_COM1_ON": 1, "SW_COM2_ON": 1}},
    {"select": 1},
    {"update": 1},
    {"render": "com-nav-5-on-standby-selected.png"},
    {"fail": [21]},
    {"select": 0},
    {"update": 1},
    {"render": "com-nav-6-avionics-failure.png"},
    {"fail": []},
    {"light": "night"},
    {"update": 1},
    {"render": "com-nav-7-night.png"}
  ]
})json";
}

} // namespace sim
