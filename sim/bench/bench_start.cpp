#include "sim/bench/bench_start.h"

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

// clang-format off
const StartWord kWords[] = {
    {23,  0x1895}, // COM1 118.95
    {617, 0x2150}, // COM1 standby 121.50
    {24,  0x1030}, // NAV1 110.30
    {872, 0x1390}, // NAV1 standby 113.90
    {870, 0x2485}, // COM2 124.85
    {27,  0x0870}, // NAV2 108.70
    {16,  0x350},  // ADF 350.0 kHz: hundreds, tens, units
    {18,  0x000},  //                thousands, tenths
    {38,  0x1200}, // squawk 1200
};

const StartValue kValues[] = {
    {31,  12.5}, // NAV1 DME: 12.5 NM
    {32,  0.0},  //           standing still
    {35,  -1.0}, // NAV2 DME: no station
    {36,  0.0},
    {386, 60.0}, // fuel on board
};
// clang-format on

} // namespace

void set_starting_values(BenchHost& host) {
    std::string ignored; // every token here is one the host knows
    for (const StartWord& w : kWords)
        host.set_token_word(w.token, w.word, ignored);
    for (const StartValue& v : kValues)
        host.set_token(v.token, v.value, ignored);
}

} // namespace sim
