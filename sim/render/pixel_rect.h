// A rectangle of pixels, the one kind the renderer clips by and the host and
// the bench report changes in.
#pragma once

#include <algorithm>

namespace sim {

// Half-open: the pixels from (x0, y0) up to, not including, (x1, y1).
// Coordinates are 64-bit so that items placed anywhere in the int range clip
// without overflow.
struct PixelRect {
    long long x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
    long long width() const { return x1 - x0; }
    long long height() const { return y1 - y0; }
};

inline PixelRect intersect(PixelRect a, PixelRect b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// The smallest rectangle that holds both; an empty one adds nothing.
inline PixelRect hull(PixelRect a, PixelRect b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

} // namespace sim
