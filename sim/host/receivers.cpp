// The ADF receiver: a frequency in four digit groups that the ADF's key
// events step, within its band (docs/host.md describes the arithmetic).
#include "sim/host/receivers.h"

#include "sim/host/host.h"

#include "host/panels.h"

namespace sim {

namespace {

const int kAdfFrequencyToken = TOKEN_ADF_FREQUENCY;          // hundreds, tens, units
const int kAdfExtendedToken  = TOKEN_ADF_EXTENDED_FREQUENCY; // thousands, tenths

// The band, in tenths of a kHz: 190.0 to 1799.5 kHz on a 0.5 kHz grid.
const int kAdfLowest  = 1900;
const int kAdfHighest = 17995;

// The receiver's setting, one value per digit group.
struct AdfSetting {
    int hundreds = 0; // thousands and hundreds read as one number, 0 to 17
    int tens     = 0;
    int units    = 0;
    int tenths   = 0; // 0 or 5

    int frequency() const { return hundreds * 1000 + tens * 100 + units * 10 + tenths; }
};

AdfSetting adf_setting(int frequency) {
    AdfSetting s;
    s.hundreds = frequency / 1000;
    s.tens     = frequency / 100 % 10;
    s.units    = frequency / 10 % 10;
    s.tenths   = frequency % 10;
    return s;
}

int digit(uint32_t word, int k) {
    int d = static_cast<int>((word >> (4 * k)) & 0xFu);
    return d > 9 ? 9 : d;
}

// What the receiver makes of the tokens: digits above 9 read as 9, tenths
// below 5 as 0 and from 5 up as 5, and the frequency held within the band.
AdfSetting adf_read(const Host& host) {
    uint32_t f = host.token_word(kAdfFrequencyToken);
    uint32_t e = host.token_word(kAdfExtendedToken);
    AdfSetting s;
    s.hundreds    = digit(e, 2) * 10 + digit(f, 2);
    s.tens        = digit(f, 1);
    s.units       = digit(f, 0);
    s.tenths      = digit(e, 0) >= 5 ? 5 : 0;
    int frequency = s.frequency();
    if (frequency < kAdfLowest) frequency = kAdfLowest;
    if (frequency > kAdfHighest) frequency = kAdfHighest;
    return adf_setting(frequency);
}

// Writes the setting back as clean words: the unshown bits become 0.
void adf_write(Host& host, const AdfSetting& s) {
    std::string error;
    uint32_t hundreds  = static_cast<uint32_t>(s.hundreds % 10);
    uint32_t frequency = hundreds << 8 | static_cast<uint32_t>(s.tens) << 4 | static_cast<uint32_t>(s.units);
    uint32_t extended  = static_cast<uint32_t>(s.hundreds / 10) << 8 | static_cast<uint32_t>(s.tenths);
    host.set_token_word(kAdfFrequencyToken, frequency, error);
    host.set_token_word(kAdfExtendedToken, extended, error);
}

// Steps one digit group around its own cycle, never carrying into another
// group. Settings of the group that lie outside the band are passed over; if
// no other setting of the group is inside it, the frequency stays.
struct AdfTuning {
    uint32_t event;
    int AdfSetting::*group;
    int cycle;     // settings of the group
    int step;      // between settings, in the group's digit
    int direction; // +1 up, -1 down
};

// clang-format off
const AdfTuning kAdfTunings[] = {
//   event                      group                  cycle step direction
    {KEY_ADF_100_INC,           &AdfSetting::hundreds, 18,   1,   +1}, // thousands and hundreds up
    {KEY_ADF_100_DEC,           &AdfSetting::hundreds, 18,   1,   -1}, // thousands and hundreds down
    {KEY_ADF_10_INC,            &AdfSetting::tens,     10,   1,   +1},
    {KEY_ADF_10_DEC,            &AdfSetting::tens,     10,   1,   -1},
    {KEY_ADF_1_INC,             &AdfSetting::units,    10,   1,   +1},
    {KEY_ADF_1_DEC,             &AdfSetting::units,    10,   1,   -1},
    {KEY_ADF1_RADIO_TENTHS_INC, &AdfSetting::tenths,   2,    5,   +1},
    {KEY_ADF1_RADIO_TENTHS_DEC, &AdfSetting::tenths,   2,    5,   -1},
};
// clang-format on

void adf_step(Host& host, const AdfTuning& t) {
    AdfSetting s = adf_read(host);
    int start    = s.*t.group;
    int period   = t.cycle * t.step;
    for (int n = 1; n < t.cycle; ++n) {
        s.*t.group = ((start + t.direction * n * t.step) % period + period) % period;
        if (s.frequency() >= kAdfLowest && s.frequency() <= kAdfHighest) break;
        s.*t.group = start;
    }
    adf_write(host, s);
}

} // namespace

void receive_key_event(Host& host, uint32_t event_id) {
    for (const AdfTuning& t : kAdfTunings)
        if (t.event == event_id) adf_step(host, t);
}

} // namespace sim
