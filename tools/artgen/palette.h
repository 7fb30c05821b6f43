// The fixed 256-colour palette of the 8-bit pictures and the conversion of a
// painted canvas into stored pixels.
//
// Index 0 is pure black, the colour the host treats as transparent; index 1 is
// (1, 1, 1), the colour of drum masks. Neither is ever chosen for a painted,
// opaque pixel by nearest-colour search: a pixel becomes index 0 only where the
// canvas was left transparent, and index 1 only where (1, 1, 1) was painted
// exactly. The rest of the palette is a fine grey ramp (the panels are mostly
// grey), a coarse colour cube, and ramps of the lamp hues.

#ifndef AVISTACK_TOOLS_ARTGEN_PALETTE_H
#define AVISTACK_TOOLS_ARTGEN_PALETTE_H

#include <cstdint>
#include <vector>

#include "bmp.h"
#include "canvas.h"

namespace artgen {

const std::vector<DibColor>& palette();

// Palette indices of a canvas, top row first.
std::vector<uint8_t> quantise(const Canvas& c);

// 24-bit pixels of a canvas (R, G, B, top row first); transparent pixels are (0, 0, 0).
std::vector<uint8_t> true_colour(const Canvas& c);

} // namespace artgen

#endif
