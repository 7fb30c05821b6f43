// Whole pictures: pasting one into another and cutting a rectangle out.
#pragma once

#include "sim/host/draw_items.h"
#include "sim/render/pixel_rect.h"

namespace sim {

// Pastes `src` into `dst` with its top-left corner at (x, y), clipped to `dst`.
// Opaque source pixels replace what is there, fully transparent ones leave it, and
// partly transparent ones are composited over it.
void blit(Image& dst, const Image& src, int x, int y);

// Fills the rectangle (x, y, w, h), which lies inside the image, with one
// colour: its first row pixel by pixel, the others copied from it (faster
// than filling every row, as measured on panels).
void fill_rect(Image& image, int x, int y, int w, int h, const uint8_t rgba[4]);

// The rectangle r of image, which lies inside it.
Image crop(const Image& image, const PixelRect& r);

} // namespace sim
