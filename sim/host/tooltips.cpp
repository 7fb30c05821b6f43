/*
 * Turns a tooltip help identifier into its text by scanning a small fixed table.
 */
#include "sim/host/tooltips.h"

#include "host/panels.h"

namespace sim {

std::string tooltip_text(uint32_t help_id) {
    // clang-format off
    struct Tip { uint32_t id; const char* text; };
    static const Tip tips[] = {
        {HELP_ADF_FREQUENCY, "ADF frequency"},
        {HELP_TRANSPONDER,   "Transponder"},
        {HELP_MARKER_OUTER,  "Outer marker"},
        {HELP_MARKER_MIDDLE, "Middle marker"},
        {HELP_MARKER_INNER,  "Inner marker"},
    };
    // clang-format on
    for (const Tip& t : tips)
        if (t.id == help_id) return t.text;
    // An identifier with no row shows its number: 900, if not listed, gives "Help 900".
    return "Help " + std::to_string(help_id);
}

} // namespace sim
