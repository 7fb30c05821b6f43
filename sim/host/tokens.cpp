/*
 * Holds the simulator values that an element can name as source tokens, in one table that both
 * lookups share. The table is built on first use and does not change afterwards, so the pointers
 * the lookups return stay valid while the program runs. An unknown id or name gives null, which
 * the caller must test for. A found row says whether the value travels as a plain number or as a
 * word of digits; for the second sort, token_word_of turns a number into the 32-bit word or
 * explains why it cannot.
 */
#include "sim/host/tokens.h"

#include "host/panels.h"
#include <cmath>

namespace sim {

// A local static is filled the first time control gets here, so other static objects can call this
// during start-up without depending on link order. A new row is enough for the lookups to find a
// token; ids, names and aliases must stay unique, because the first match wins.
const std::vector<TokenInfo>& token_table() {
    // clang-format off
    static const std::vector<TokenInfo> table = {
    //   id                           name                      alias                 kind              terms                              meaning
        {TICK18,                       "TICK18",                 nullptr,              TokenKind::Float, TokenTerms::None,                  "tick counter, 18 a second"},
        {TOKEN_ADF_FREQUENCY,          "ADF_FREQUENCY",          nullptr,              TokenKind::Bcd,   TokenTerms::AdfKilohertz,          "ADF frequency: hundreds, tens, units digits"},
        {TOKEN_ADF_SIGNAL,             "ADF_SIGNAL",             "ADF_500_HZ_TUNABLE", TokenKind::Float, TokenTerms::None,                  "ADF signal strength"},
        {TOKEN_ADF_EXTENDED_FREQUENCY, "ADF_EXTENDED_FREQUENCY", nullptr,              TokenKind::Bcd,   TokenTerms::AdfExtendedKilohertz,  "ADF frequency: thousands and tenths digits"},
        {TOKEN_COM1_FREQUENCY,         "COM1_FREQUENCY",         "COM_FREQUENCY",      TokenKind::Bcd,   TokenTerms::Megahertz,             "COM1 active frequency, MHz without the leading 1"},
        {TOKEN_NAV1_FREQUENCY,         "NAV1_FREQUENCY",         nullptr,              TokenKind::Bcd,   TokenTerms::Megahertz,             "NAV1 active frequency, MHz without the leading 1"},
        {TOKEN_NAV2_FREQUENCY,         "NAV2_FREQUENCY",         nullptr,              TokenKind::Bcd,   TokenTerms::Megahertz,             "NAV2 active frequency, MHz without the leading 1"},
        {TOKEN_NAV1_DME_DISTANCE,      "NAV1_DME_DISTANCE",      "DME1_DISTANCE",      TokenKind::Float, TokenTerms::None,                  "NAV1 DME distance, NM (-1 when none)"},
        {TOKEN_NAV1_DME_SPEED,         "NAV1_DME_SPEED",         "DME1_SPEED",         TokenKind::Float, TokenTerms::None,                  "NAV1 DME speed, knots"},
        {TOKEN_NAV2_DME_DISTANCE,      "NAV2_DME_DISTANCE",      "DME2_DISTANCE",      TokenKind::Float, TokenTerms::None,                  "NAV2 DME distance, NM (-1 when none)"},
        {TOKEN_NAV2_DME_SPEED,         "NAV2_DME_SPEED",         "DME2_SPEED",         TokenKind::Float, TokenTerms::None,                  "NAV2 DME speed, knots"},
        {TOKEN_TRANSPONDER_CODE,       "TRANSPONDER_CODE",       nullptr,              TokenKind::Bcd,   TokenTerms::Squawk,                "transponder code, four octal digits"},
        {TOKEN_FUEL_FLOW,              "FUEL_FLOW",              nullptr,              TokenKind::Float, TokenTerms::None,                  "total fuel flow per hour"},
        {TOKEN_FUEL_FLOW_DISPLAY,      "FUEL_FLOW_DISPLAY",      nullptr,              TokenKind::Float, TokenTerms::None,                  "fuel flow for the upper display, six times its value"},
        {TOKEN_MARKER_BEACON_STATE,    "MARKER_BEACON_STATE",    nullptr,              TokenKind::Float, TokenTerms::None,                  "marker beacon: 0 none, 1 outer, 2 middle, 3 inner"},
        {TOKEN_DME_STATION_ID,         "DME_STATION_ID",         nullptr,              TokenKind::Float, TokenTerms::None,                  "DME station identifier"},
        {TOKEN_FUEL_QUANTITY,          "FUEL_QUANTITY",          nullptr,              TokenKind::Float, TokenTerms::None,                  "total fuel quantity"},
        {TOKEN_FUEL_CAPACITY,          "FUEL_CAPACITY",          nullptr,              TokenKind::Float, TokenTerms::None,                  "total fuel capacity"},
        {TOKEN_COM1_STANDBY,           "COM1_STANDBY_FREQUENCY", nullptr,              TokenKind::Bcd,   TokenTerms::Megahertz,             "COM1 standby frequency, MHz without the leading 1"},
        {TOKEN_FUEL_WEIGHT_PER_GALLON, "FUEL_WEIGHT_PER_GALLON", nullptr,              TokenKind::Float, TokenTerms::None,                  "fuel weight per gallon"},
        {TOKEN_COM2_FREQUENCY,         "COM2_FREQUENCY",         nullptr,              TokenKind::Bcd,   TokenTerms::Megahertz,             "COM2 active frequency, MHz without the leading 1"},
        {TOKEN_NAV1_STANDBY,           "NAV1_STANDBY_FREQUENCY", nullptr,              TokenKind::Bcd,   TokenTerms::Megahertz,             "NAV1 standby frequency, MHz without the leading 1"},
        {TOKEN_KNOB_POSITION,          "RADIO_KNOB_POSITION",    nullptr,              TokenKind::Float, TokenTerms::None,                  "position of the digital unit's small knob"},
    };
    // clang-format on
    return table;
}

// Hands out the address of the row itself, not a copy; the caller must not free it.
const TokenInfo* find_token(int id) {
    for (const TokenInfo& t : token_table())
        if (t.id == id) return &t;
    return nullptr;
}

const TokenInfo* find_token(const std::string& name) {
    // A name and its alias lead to the same row: COM_FREQUENCY and COM1_FREQUENCY both give
    // TOKEN_COM1_FREQUENCY. The null test on the alias must come first, since comparing a string
    // with a null pointer is undefined.
    for (const TokenInfo& t : token_table())
        if (name == t.name || (t.alias != nullptr && name == t.alias)) return &t;
    return nullptr;
}

// The number is the word itself, not the frequency it stands for: 9029 is 0x2345, which a
// Megahertz token reads as 123.45. On failure word keeps its old content.
bool token_word_of(const TokenInfo& info, double value, uint32_t& word, std::string& error) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
    // check must precede the cast, since converting a double outside the target's range is
    // undefined. 4294967295 passes; 4294967296 and 0.5 do not.
    if (!(value >= 0.0 && value <= 4294967295.0) || value != std::floor(value)) {
        error = "token " + std::to_string(info.id) + " (" + info.name +
                ") takes a 32-bit word of decimal digits, not " + std::to_string(value);
        return false;
    }
    word = static_cast<uint32_t>(value);
    return true;
}

} // namespace sim
