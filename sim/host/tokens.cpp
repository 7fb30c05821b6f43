#include "sim/host/tokens.h"

#include <cmath>

namespace sim {

const std::vector<TokenInfo>& token_table() {
    // clang-format off
    static const std::vector<TokenInfo> table = {
    //   id   name                      alias                 kind              terms                              meaning
        {1,   "TICK18",                 nullptr,              TokenKind::Float, TokenTerms::None,                  "tick counter, 18 a second"},
        {16,  "ADF_FREQUENCY",          nullptr,              TokenKind::Bcd,   TokenTerms::AdfKilohertz,          "ADF frequency: hundreds, tens, units digits"},
        {17,  "ADF_SIGNAL",             "ADF_500_HZ_TUNABLE", TokenKind::Float, TokenTerms::None,                  "ADF signal strength"},
        {18,  "ADF_EXTENDED_FREQUENCY", nullptr,              TokenKind::Bcd,   TokenTerms::AdfExtendedKilohertz,  "ADF frequency: thousands and tenths digits"},
        {23,  "COM1_FREQUENCY",         "COM_FREQUENCY",      TokenKind::Bcd,   TokenTerms::Megahertz,             "COM1 active frequency, MHz without the leading 1"},
        {24,  "NAV1_FREQUENCY",         nullptr,              TokenKind::Bcd,   TokenTerms::Megahertz,             "NAV1 active frequency, MHz without the leading 1"},
        {27,  "NAV2_FREQUENCY",         nullptr,              TokenKind::Bcd,   TokenTerms::Megahertz,             "NAV2 active frequency, MHz without the leading 1"},
        {31,  "NAV1_DME_DISTANCE",      "DME1_DISTANCE",      TokenKind::Float, TokenTerms::None,                  "NAV1 DME distance, NM (-1 when none)"},
        {32,  "NAV1_DME_SPEED",         "DME1_SPEED",         TokenKind::Float, TokenTerms::None,                  "NAV1 DME speed, knots"},
        {35,  "NAV2_DME_DISTANCE",      "DME2_DISTANCE",      TokenKind::Float, TokenTerms::None,                  "NAV2 DME distance, NM (-1 when none)"},
        {36,  "NAV2_DME_SPEED",         "DME2_SPEED",         TokenKind::Float, TokenTerms::None,                  "NAV2 DME speed, knots"},
        {38,  "TRANSPONDER_CODE",       nullptr,              TokenKind::Bcd,   TokenTerms::Squawk,                "transponder code, four octal digits"},
        {137, "FUEL_FLOW",              nullptr,              TokenKind::Float, TokenTerms::None,                  "total fuel flow per hour"},
        {138, "FUEL_FLOW_DISPLAY",      nullptr,              TokenKind::Float, TokenTerms::None,                  "fuel flow for the upper display, six times its value"},
        {354, "MARKER_BEACON_STATE",    nullptr,              TokenKind::Float, TokenTerms::None,                  "marker beacon: 0 none, 1 outer, 2 middle, 3 inner"},
        {355, "DME_STATION_ID",         nullptr,              TokenKind::Float, TokenTerms::None,                  "DME station identifier"},
        {386, "FUEL_QUANTITY",          nullptr,              TokenKind::Float, TokenTerms::None,                  "total fuel quantity"},
        {423, "FUEL_CAPACITY",          nullptr,              TokenKind::Float, TokenTerms::None,                  "total fuel capacity"},
        {617, "COM1_STANDBY_FREQUENCY", nullptr,              TokenKind::Bcd,   TokenTerms::Megahertz,             "COM1 standby frequency, MHz without the leading 1"},
        {832, "FUEL_WEIGHT_PER_GALLON", nullptr,              TokenKind::Float, TokenTerms::None,                  "fuel weight per gallon"},
        {870, "COM2_FREQUENCY",         nullptr,              TokenKind::Bcd,   TokenTerms::Megahertz,             "COM2 active frequency, MHz without the leading 1"},
        {872, "NAV1_STANDBY_FREQUENCY", nullptr,              TokenKind::Bcd,   TokenTerms::Megahertz,             "NAV1 standby frequency, MHz without the leading 1"},
        {877, "RADIO_KNOB_POSITION",    nullptr,              TokenKind::Float, TokenTerms::None,                  "position of the digital unit's small knob"},
    };
    // clang-format on
    return table;
}

const TokenInfo* find_token(int id) {
    for (const TokenInfo& t : token_table())
        if (t.id == id) return &t;
    return nullptr;
}

const TokenInfo* find_token(const std::string& name) {
    for (const TokenInfo& t : token_table())
        if (name == t.name || (t.alias != nullptr && name == t.alias)) return &t;
    return nullptr;
}

bool token_word_of(const TokenInfo& info, double value, uint32_t& word, std::string& error) {
    if (!(value >= 0.0 && value <= 4294967295.0) || value != std::floor(value)) {
        error = "token " + std::to_string(info.id) + " (" + info.name +
                ") takes a 32-bit word of decimal digits, not " + std::to_string(value);
        return false;
    }
    word = static_cast<uint32_t>(value);
    return true;
}

} // namespace sim
