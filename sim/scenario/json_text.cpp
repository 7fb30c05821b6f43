#include "sim/scenario/json_text.h"

namespace sim {

namespace {

constexpr std::size_t kShownLength = 80; // of a value quoted in a message

} // namespace

std::string json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string shown(const nlohmann::json& value) {
    std::string text = json_text(value);
    if (text.size() <= kShownLength) return text;
    // Cut at a character's start, so that the message stays UTF-8.
    size_t cut = kShownLength;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut) + "...";
}

} // namespace sim
