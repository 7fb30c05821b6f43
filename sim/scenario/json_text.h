// A JSON value as text for a message or an answer: bytes that are not UTF-8
// are replaced, never thrown on.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace sim {

std::string json_text(const nlohmann::json& value);

// The same cut to a length fit for a message.
std::string shown(const nlohmann::json& value);

} // namespace sim
