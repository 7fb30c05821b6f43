// The renderer's pixels: colours, night dimming, mixing, and the rows it
// copies from bitmaps onto a canvas. For sim/render's own files.
#pragma once

#include "sim/host/draw_items.h"
#include "sim/render/pixel_rect.h"

#include <stddef.h>
#include <stdint.h>

#include <algorithm>

namespace sim {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};

inline Rgb unpack(uint32_t colour) {
    return {uint8_t(colour & 0xFFu), uint8_t((colour >> 8) & 0xFFu), uint8_t((colour >> 16) & 0xFFu)};
}

// Night lighting: unlit items keep 30 per cent of their colour, in integers so that
// every build gives the same bytes.
inline uint8_t dim(uint8_t c) {
    return uint8_t((c * 3 + 5) / 10);
}

inline Rgb dim(Rgb c) {
    return {dim(c.r), dim(c.g), dim(c.b)};
}

inline PixelRect bounds(const Image& image) {
    return {0, 0, image.width, image.height};
}

inline uint8_t* pixel(Image& image, long long x, long long y) {
    return &image.rgba[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
}

inline const uint8_t* pixel(const Bitmap& bitmap, long long x, long long y) {
    return &bitmap.rgb[(size_t(y) * size_t(bitmap.width) + size_t(x)) * 3];
}

inline bool consistent(const Image& image) {
    return image.width >= 0 && image.height >= 0 &&
           image.rgba.size() == size_t(image.width) * size_t(image.height) * 4;
}

inline bool consistent(const Bitmap& bitmap) {
    return bitmap.width >= 0 && bitmap.height >= 0 &&
           bitmap.rgb.size() == size_t(bitmap.width) * size_t(bitmap.height) * 3;
}

constexpr int kDrumCells = 10;

// The cells of a drum strip: kDrumCells one under the other, each drawn
// through the mask's top-left corner, as large as both strip and mask allow.
struct DrumCell {
    int width = 0, height = 0, stride = 0; // stride: rows from one cell to the next
};

inline DrumCell drum_cell(const Bitmap& strip, const Bitmap& mask) {
    int stride = strip.height / kDrumCells;
    return {std::min(strip.width, mask.width), std::min(stride, mask.height), stride};
}

// Mixes `c` over `d` with coverage a (0..255), rounding to nearest.
inline uint8_t mix(uint8_t c, uint8_t d, unsigned a) {
    return uint8_t((c * a + d * (255u - a) + 127u) / 255u);
}

// n pixels from an RGB row to an RGBA row, opaque. Each pixel but the last is moved
// as one 4-byte word (its three bytes and the next pixel's first), whose fourth byte
// is then made opaque; the last stops at the end of the row. Under AddressSanitizer
// copy_row_opaque checks the two rows whole first, so that frames, most of what the
// fuzzer spends, need no check per pixel.
void copy_row_opaque(const uint8_t* s, uint8_t* d, size_t n);

// n pixels from an RGB row to an RGBA row through the mask row m (if any; its
// black pixels are left out), transparent ones (black) left out when asked,
// dimmed when asked. Checked as copy_row_words is.
void copy_row_masked(const uint8_t* s, const uint8_t* m, uint8_t* d, size_t n, bool transparent, bool dimmed);

// n pixels of an RGBA row set to one colour (four bytes). Checked as
// copy_row_opaque is.
void fill_row(uint8_t* d, size_t n, const uint8_t rgba[4]);

inline void fill_row(uint8_t* d, size_t n, Rgb c) {
    const uint8_t rgba[4] = {c.r, c.g, c.b, 255};
    fill_row(d, n, rgba);
}

// n pixels of an RGBA row mixed with the colour c by the coverages a (0..255),
// their alpha kept. Branch-free: a zero coverage mixes to the pixel as it was.
// Checked as copy_row_opaque is.
void blend_row(uint8_t* d, const uint8_t* a, size_t n, Rgb c);

// n pixels from an RGBA row of BitmapCopies::Picture to an RGBA row: those
// whose alpha byte is zero are left out, the others copied. Branch-free, so
// that the compiler makes it a few vector selects a step. Checked as
// copy_row_opaque is.
void copy_row_drawn(const uint8_t* s, uint8_t* d, size_t n);

} // namespace sim
