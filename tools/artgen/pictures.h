// The catalogue of pictures the generator can draw: for each bitmap
// identifier its size, bit depth and painter.

#ifndef AVISTACK_TOOLS_ARTGEN_PICTURES_H
#define AVISTACK_TOOLS_ARTGEN_PICTURES_H

#include <functional>
#include <vector>

#include "canvas.h"
#include "kit.h"

namespace artgen {

struct Picture {
    int id     = 0;
    int width  = 0;
    int height = 0;
    int bits   = 8; // 8 (palette) or 24
    std::function<void(Canvas&, const Fonts&)> paint;
};

// Every picture, in identifier order.
const std::vector<Picture>& catalogue();

} // namespace artgen

#endif
