#include "sim/bench/bench_start.h"

#include "host/panels.h"
#include "sim/bench/bench_host.h"

#include <cstdint>
#include <string>

namespace sim {

namespace {

struct StartWord {
    int token;
    uint32_t word; // decimal digits, as the host's radio tokens hold them
};

struct StartValue {
    int token;
    double value;
};

struct StartVar {
    const char* name;
    double value;
};

// An aircraft ready to fly: radios tuned, a DME station ahead and closing,
// fuel aboard and burning, the transponder reporting altitude. Scenarios and
// the command line start from the host's own zeros instead.
// clang-format off
const StartWord kWords[] = {
    {TOKEN_COM1_FREQUENCY,         0x1895}, // 118.95
    {TOKEN_COM1_STANDBY,           0x2150}, // 121.50
    {TOKEN_NAV1_FREQUENCY,         0x1030}, // 110.30
    {TOKEN_NAV1_STANDBY,           0x1390}, // 113.90
    {TOKEN_COM2_FREQUENCY,         0x2485}, // 124.85
    {TOKEN_NAV2_FREQUENCY,         0x0870}, // 108.70
    {TOKEN_ADF_FREQUENCY,          0x350},  // 350.0 kHz: hundreds, tens, units
    {TOKEN_ADF_EXTENDED_FREQUENCY, 0x000},  //            thousands, tenths
    {TOKEN_TRANSPONDER_CODE,       0x1200},
};

const StartValue kValues[] = {
    {TOKEN_NAV1_DME_DISTANCE, 12.5},  // NM
    {TOKEN_NAV1_DME_SPEED,    140.0}, // knots
    {TOKEN_NAV2_DME_DISTANCE, -1.0},  // no station
    {TOKEN_NAV2_DME_SPEED,    0.0},
    {TOKEN_FUEL_QUANTITY,     40.0},  // gallons
    {TOKEN_FUEL_FLOW,         10.0},  // gallons an hour
    {TOKEN_FUEL_FLOW_DISPLAY, 60.0},  // six times the flow
};

const StartVar kVars[] = {
    {"SW_TRANS_POS", 3}, // ALT
};
// clang-format on

} // namespace

void set_starting_values(BenchHost& host) {
    std::string ignored; // every token here is one the host knows
    for (const StartWord& w : kWords)
        host.set_token_word(w.token, w.word, ignored);
    for (const StartValue& v : kValues)
        host.set_token(v.token, v.value, ignored);
    for (const StartVar& v : kVars)
        host.set_var(v.name, v.value);
}

} // namespace sim
