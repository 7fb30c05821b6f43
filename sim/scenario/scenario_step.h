// One scenario step on its own, for callers that take steps one at a time
// (the host's pipe protocol) rather than a whole scenario file.
#pragma once

#include "sim/scenario/scenario.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace sim {

// A step in the scenario file's JSON form: {"update": 3}, {"tokens": {...}}.
bool parse_step(const nlohmann::json& j, Step& step, std::string& error);

// Runs one step as run_scenario does, texts in the font named (empty: the
// stand-in faces); a render step draws the placements and writes nothing.
bool run_one_step(Host& host, const Step& step, const std::string& font_path, std::string& error);

} // namespace sim
