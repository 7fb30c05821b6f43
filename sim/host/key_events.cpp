#include "sim/host/key_events.h"

namespace sim {

const std::vector<KeyEventInfo>& key_event_table() {
    // clang-format off
    static const std::vector<KeyEventInfo> table = {
        {0x10070, "ADF_100_INC"},
        {0x10071, "ADF_10_INC"},
        {0x10072, "ADF_1_INC"},
        {0x10082, "ADF_100_DEC"},
        {0x10083, "ADF_10_DEC"},
        {0x10084, "ADF_1_DEC"},
        {0x10395, "ADF1_RADIO_TENTHS_DEC"},
        {0x10396, "ADF1_RADIO_TENTHS_INC"},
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
