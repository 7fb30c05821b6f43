// Instrument parts shared by the pictures: panel plates, screws, display
// windows, knobs, push buttons and lamp lenses, in one consistent style (dark
// matte panels lit from the top left, off-white legends).

#ifndef AVISTACK_TOOLS_ARTGEN_KIT_H
#define AVISTACK_TOOLS_ARTGEN_KIT_H

#include <string>

#include "canvas.h"

namespace artgen {

struct Fonts {
    Font bold;    // legends and drum figures
    Font regular; // small and secondary legends
};

namespace colours {
const Rgb kPanel{44, 44, 44};     // face plates
const Rgb kLegend{226, 224, 218}; // painted legends
const Rgb kDimLegend{150, 150, 146};
const Rgb kWindow{9, 9, 9};      // display glass: dark but opaque, never pure black
const Rgb kLight{255, 255, 255}; // bevel highlights
const Rgb kShade{4, 4, 4};       // bevel shadows and drop shadows (not pure black)
const Rgb kAmber{255, 150, 20};
const Rgb kBlue{40, 120, 255};
const Rgb kGreen{60, 230, 80};
const Rgb kWhiteLamp{255, 250, 235};
} // namespace colours

// A deterministic pseudo-random value in [-1, 1] for a pixel and a seed.
float hash_noise(int x, int y, int seed);

// Fills the canvas with an opaque face plate: a matte, slightly graded panel
// with a raised, bevelled rim of `rim` pixels.
void panel(Canvas& c, int seed, float rim = 6);

// A slotted screw head centred on (cx, cy), its slot at `angle` degrees.
void screw(Canvas& c, float cx, float cy, float r, float angle);

// Screws in the four corners, `inset` pixels from the edges.
void corner_screws(Canvas& c, float inset, float r);

// A recessed display window over [x0, x1) x [y0, y1): a sunken bezel `frame`
// pixels wide around dark glass.
void window(Canvas& c, float x0, float y0, float x1, float y1, float frame = 6, float radius = 5);

// A rotary knob: drop shadow, knurled skirt and a domed cap with an index line
// at `angle` degrees clockwise from straight up. The knurling turns with the knob.
// `tone` lightens (or darkens) the whole knob, for knobs on dark glass.
void knob(Canvas& c, float cx, float cy, float r, float angle, bool index_line = true, float tone = 0);

// A knob with a raised pointer bar across its cap, pointing at `angle`.
void bar_knob(Canvas& c, float cx, float cy, float r, float angle);

// A concentric pair of tuning knobs.
void concentric_knob(Canvas& c, float cx, float cy, float r_outer, float r_inner, float angle);

// The recess a knob or button sits in, slightly larger than the part.
void socket(Canvas& c, const Shape& s, float width = 3);

// A rectangular push button with a legend; pressed buttons sit lower and darker.
void push_button(Canvas& c, const Fonts& f, float x0, float y0, float x1, float y1, const std::string& legend,
                 bool pressed, float cap = 9);

// A painted legend with a faint engraved shadow.
void legend(Canvas& c, const Font& f, const std::string& text, float x, float cy, float cap,
            Align align = Align::Center, Rgb colour = colours::kLegend);

// A lamp lens over `s` in the given hue. Dark lenses are tinted glass that
// shows the hue faintly; lit lenses glow from the centre out. The lens letter
// (may be empty) is engraved in the glass.
void lamp(Canvas& c, const Fonts& f, const Shape& s, float cx, float cy, Rgb hue, bool lit,
          const std::string& letter, float cap);

} // namespace artgen

#endif
