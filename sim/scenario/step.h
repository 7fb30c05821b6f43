// One step of a scenario, as the runner takes it.
#pragma once

#include "sim/scenario/expect.h"

#include <string>
#include <utility>
#include <vector>

namespace sim {

struct Step {
    enum class Kind {
        Tokens,
        Vars,
        Sim,
        Fail,
        CalcFail,
        Tick,
        Update,
        Click,
        Hover,
        Select,
        Light,
        Service,
        Unload,
        Render,
        Expect
    };
    Kind kind = Kind::Update;
    std::string where; // "file:line:column: step N" for messages

    std::vector<std::pair<int, double>> tokens;         // value, or the word for decimal-digit tokens
    std::vector<std::pair<std::string, double>> values; // vars, sim
    std::vector<int> keys;                              // fail
    std::vector<std::string> expressions;               // calc_fail
    double number = 0.0;                                // tick
    int count     = 0;                                  // update N, select id, service id
    bool advance  = true;                               // update
    std::string gauge;                                  // click, hover, service
    int placement = 0;
    int x = 0, y = 0, hold = 0; // click, hover
    bool night = false;         // light
    std::string file;           // render
    Expectation expect;         // expect
};

} // namespace sim
