#include "switches.h"

#include <algorithm>

namespace artgen {

namespace {

using colours::kDimLegend;
using colours::kGreen;
using colours::kLegend;

// The OFF/VOL knob of a radio (the COM and NAV knobs of the drum units, the
// ADF's): turned fully left to its OFF stop, or right into its volume range,
// with the state written under it so that it reads at any scale.
void power_knob(Canvas& c, const Fonts& f, bool on) {
    const float w = float(c.width()), h = float(c.height());
    const float r = std::min(w, h) * 0.30f, cx = w / 2, cy = h * 0.42f;
    panel(c, on ? 401 : 400, 2);
    socket(c, circle(cx, cy, r), 2);
    knob(c, cx, cy, r, on ? 60.0f : -120.0f);
    const float cap = h * 0.13f;
    legend(c, f.bold, on ? "ON" : "OFF", cx, h - cap * 1.1f, cap, Align::Center, on ? kGreen : kDimLegend);
}

// A toggle switch seen from the front: the lever thrown left or right, with
// the legend of the side it is thrown to lit and the other one dim.
void toggle(Canvas& c, const Fonts& f, bool right, const char* left_legend, const char* right_legend) {
    const float w = float(c.width()), h = float(c.height());
    panel(c, right ? 411 : 410, 2);
    const float cx = w / 2, cy = h * 0.38f, reach = w * 0.16f;
    const Shape seat = rect(cx - reach - 6, cy - 6, cx + reach + 6, cy + 6, 5);
    socket(c, seat, 2);
    fill(c, seat, grey(24));
    const float tip = right ? cx + reach : cx - reach;
    shadow(c, capsule(cx, cy, tip, cy, 3.5f), 1.5f, 2, 2, colours::kShade, 0.7f);
    fill(c, capsule(cx, cy, tip, cy, 3.5f), grey(175));
    fill(c, circle(tip, cy, 5), grey(215));
    const float cap = h * 0.2f, y = h - cap * 1.1f;
    legend(c, f.bold, left_legend, w * 0.25f, y, cap, Align::Center, right ? kDimLegend : kLegend);
    legend(c, f.bold, right_legend, w * 0.75f, y, cap, Align::Center, right ? kLegend : kDimLegend);
}

// The transponder's mode knob at one of its five positions (OFF, SBY, ON,
// ALT, TST), its pointer bar at the position's angle and the position's name
// written under it.
const char* const kModes[5] = {"OFF", "SBY", "ON", "ALT", "TST"};

void mode_knob(Canvas& c, const Fonts& f, int position) {
    const float w = float(c.width()), h = float(c.height());
    const float r = std::min(w, h) * 0.30f, cx = w / 2, cy = h * 0.40f;
    panel(c, 420 + position, 2);
    socket(c, circle(cx, cy, r), 2);
    bar_knob(c, cx, cy, r, -66.0f + 33.0f * float(position));
    const float cap = h * 0.13f;
    legend(c, f.bold, kModes[position], cx, h - cap * 1.1f, cap, Align::Center,
           position == 0 ? kDimLegend : kGreen);
}

std::vector<SwitchPicture> build() {
    std::vector<SwitchPicture> p;
    // Sizes: the click areas on the faces below them (docs/switches.md).
    for (bool on : {false, true}) {
        p.push_back({on ? "radio_on.bmp" : "radio_off.bmp", 90, 90,
                     [on](Canvas& c, const Fonts& f) { power_knob(c, f, on); }});
        p.push_back({on ? "adf_on.bmp" : "adf_off.bmp", 65, 65,
                     [on](Canvas& c, const Fonts& f) { power_knob(c, f, on); }});
        p.push_back({on ? "dme_pwr_on.bmp" : "dme_pwr_off.bmp", 68, 34,
                     [on](Canvas& c, const Fonts& f) { toggle(c, f, on, "OFF", "PWR"); }});
        p.push_back({on ? "dme_nav2.bmp" : "dme_nav1.bmp", 67, 38,
                     [on](Canvas& c, const Fonts& f) { toggle(c, f, on, "NAV1", "NAV2"); }});
    }
    for (int k = 0; k < 5; ++k)
        p.push_back({"knob_" + std::string(kModes[k]) + ".bmp", 80, 85,
                     [k](Canvas& c, const Fonts& f) { mode_knob(c, f, k); }});
    for (SwitchPicture& s : p)
        for (char& ch : s.file)
            if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    std::sort(p.begin(), p.end(),
              [](const SwitchPicture& a, const SwitchPicture& b) { return a.file < b.file; });
    return p;
}

} // namespace

const std::vector<SwitchPicture>& switch_catalogue() {
    static const std::vector<SwitchPicture> p = build();
    return p;
}

} // namespace artgen
