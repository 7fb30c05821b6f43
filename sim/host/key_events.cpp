/*
 * Pairs eight ADF key events with printable names in one table and finds a name by scanning it for
 * the id.
 */
#include "sim/host/key_events.h"

#include "host/panels.h"

namespace sim {

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<KeyEventInfo>& key_event_table() {
    // clang-format off
    static const std::vector<KeyEventInfo> table = {
        {KEY_ADF_100_INC,           "ADF_100_INC"},
        {KEY_ADF_10_INC,            "ADF_10_INC"},
        {KEY_ADF_1_INC,             "ADF_1_INC"},
        {KEY_ADF_100_DEC,           "ADF_100_DEC"},
        {KEY_ADF_10_DEC,            "ADF_10_DEC"},
        {KEY_ADF_1_DEC,             "ADF_1_DEC"},
        {KEY_ADF1_RADIO_TENTHS_DEC, "ADF1_RADIO_TENTHS_DEC"},
        {KEY_ADF1_RADIO_TENTHS_INC, "ADF1_RADIO_TENTHS_INC"},
    };
    // clang-format on
    return table;
}

const char* key_event_name(uint32_t id) {
    for (const KeyEventInfo& e : key_event_table())
        if (e.id == id) return e.name;
    return nullptr;
}

} // namespace sim
