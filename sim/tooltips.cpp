/*
 * Turns a help id into its tooltip text by scanning a small fixed table; an id the table lacks,
 * such as 7, comes back as "Help 7".
 */
#include "sim/tooltips.h"

namespace sim {

std::string tooltip_text(uint32_t help_id) {
    // clang-format off
    struct Tip { uint32_t id; const char* text; };
    static const Tip tips[] = {
        {42761, "ADF frequency"},
        {42762, "Transponder"},
        {43847, "Outer marker"},
        {43848, "Middle marker"},
        {43849, "Inner marker"},
    };
    // clang-format on
    for (const Tip& t : tips)
        if (t.id == help_id) return t.text;
    return "Help " + std::to_string(help_id);
}

} // namespace sim
