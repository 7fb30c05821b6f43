#include "sim/host/tokens.h"

namespace sim {

const std::vector<TokenInfo>& token_table() {
    // clang-format off
    static const std::vector<TokenInfo> table = {
    //   id   name                      kind              meaning
        {1,   "TICK18",                 TokenKind::Float, "tick counter, 18 a second"},
        {16,  "ADF_FREQUENCY",          TokenKind::Bcd,   "ADF frequency: hundreds, tens, units digits"},
        {17,  "ADF_SIGNAL",             TokenKind::Float, "ADF signal strength"},
        {18,  "ADF_EXTENDED_FREQUENCY", TokenKind::Bcd,   "ADF frequency: thousands and tenths digits"},
        {23,  "COM1_FREQUENCY",         TokenKind::Bcd,   "COM1 active frequency, MHz without the leading 1"},
        {24,  "NAV1_FREQUENCY",         TokenKind::Bcd,   "NAV1 active frequency, MHz without the leading 1"},
        {27,  "NAV2_FREQUENCY",         TokenKind::Bcd,   "NAV2 active frequency, MHz without the leading 1"},
        {31,  "NAV1_DME_DISTANCE",      TokenKind::Float, "NAV1 DME distance, NM (-1 when none)"},
        {32,  "NAV1_DME_SPEED",         TokenKind::Float, "NAV1 DME speed, knots"},
        {35,  "NAV2_DME_DISTANCE",      TokenKind::Float, "NAV2 DME distance, NM (-1 when none)"},
        {36,  "NAV2_DME_SPEED",         TokenKind::Float, "NAV2 DME speed, knots"},
        {38,  "TRANSPONDER_CODE",       TokenKind::Bcd,   "transponder code, four octal digits"},
        {137, "FUEL_FLOW",              TokenKind::Float, "total fuel flow per hour"},
        {138, "FUEL_FLOW_DISPLAY",      TokenKind::Float, "fuel flow for the upper display, six times its value"},
        {354, "MARKER_BEACON_STATE",    TokenKind::Float, "marker beacon: 0 none, 1 outer, 2 middle, 3 inner"},
        {355, "DME_STATION_ID",         TokenKind::Float, "DME station identifier"},
        {386, "FUEL_QUANTITY",          TokenKind::Float, "total fuel quantity"},
        {423, "FUEL_CAPACITY",          TokenKind::Float, "total fuel capacity"},
        {617, "COM1_STANDBY_FREQUENCY", TokenKind::Bcd,   "COM1 standby frequency, MHz without the leading 1"},
        {832, "FUEL_WEIGHT_PER_GALLON", TokenKind::Float, "fuel weight per gallon"},
        {870, "COM2_FREQUENCY",         TokenKind::Bcd,   "COM2 active frequency, MHz without the leading 1"},
        {872, "NAV1_STANDBY_FREQUENCY", TokenKind::Bcd,   "NAV1 standby frequency, MHz without the leading 1"},
        {877, "RADIO_KNOB_POSITION",    TokenKind::Float, "position of the digital unit's small knob"},
    };
    // clang-format on
    return table;
}

const TokenInfo* find_token(int id) {
    for (const TokenInfo& t : token_table())
        if (t.id == id) return &t;
    return nullptr;
}

} // namespace sim
