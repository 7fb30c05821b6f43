// The values a scenario file writes: numbers checked against the field they
// fill, and token values in the simulator's own terms.
#pragma once

#include "sim/scenario/json_text.h"
#include "sim/host/tokens.h"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace sim {

// A number, a "0x..." string, or "nan", "inf", "-inf".
bool read_number(const nlohmann::json& j, double& out, std::string& error);

// A whole number from low to high; the message names the field and the range.
bool read_int_in(const nlohmann::json& j, const char* field, long long low, long long high, int& out,
                 std::string& error);

// The token a scenario names by number ("38") or by name ("TRANSPONDER_CODE").
const TokenInfo* find_scenario_token(const std::string& key);

// The host values one token entry sets: a raw "0x..." word, a value in the
// token's own terms (a code, a frequency), or a plain value for the others.
// An ADF frequency in kHz sets both of the ADF's words.
bool read_token_entry(const TokenInfo& token, const nlohmann::json& value,
                      std::vector<std::pair<int, double>>& out, std::string& error);

} // namespace sim
