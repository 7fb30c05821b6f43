/*
 * Copies, fills and mixes pixels row by row, and keeps bitmaps converted to RGBA so that frames
 * need not convert them again. The row functions return at length zero, have the check functions
 * test the whole rows, then run a loop that AddressSanitizer does not instrument. BitmapCopies
 * builds its copies with those row functions and files them by bitmap id and drawing flags,
 * remaking one when the bitmap's size no longer fits. In drum and picture copies a zero alpha byte
 * means "not drawn", and each row's drawn span is recorded so that the renderer can copy solid
 * spans whole. blit, fill_rect and crop work on whole images.
 */
#include "sim/render/pixels.h"

#include "sim/render/pixel_rows.h"
#include "sim/render/render.h"

#include <string.h>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a macro, Clang through __has_feature, which is asked in a
// nested #if because a preprocessor without it could not parse the call.
#define AVISTACK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define AVISTACK_ASAN 1
#endif
#endif
#ifndef AVISTACK_ASAN
#define AVISTACK_ASAN 0
#endif
#if AVISTACK_ASAN
#include <sanitizer/asan_interface.h>
// A loop marked so has no checks of its own, so its caller must first pass every row it touches to
// check_row_read or check_row_write.
#define AVISTACK_NO_ASAN __attribute__((no_sanitize("address")))
#else
#define AVISTACK_NO_ASAN
#endif

namespace sim {

namespace {

// A pixel's four bytes as one word, in the machine's byte order.
uint32_t word_of(const uint8_t bytes[4]) {
    uint32_t word = 0;
    // memcpy, because a pixel in a byte row need not be aligned for a 32-bit word.
    memcpy(&word, bytes, 4);
    return word;
}

// Serves both to set a pixel's alpha byte and to test it, in whichever byte order the machine has.
constexpr uint8_t kAlphaBytes[4] = {0, 0, 0, 255};

// Needs n >= 1, since n - 1 would wrap at zero. For n = 3 the loop loads bytes 0..3 and 3..6, and
// the last pixel takes bytes 6..8 singly, because a third word would read byte 9, past the row.
AVISTACK_NO_ASAN void copy_row_words(const uint8_t* s, uint8_t* d, size_t n) {
    static const uint8_t colour_bytes[4] = {255, 255, 255, 0};
    const uint32_t alpha = word_of(kAlphaBytes), colour = word_of(colour_bytes);
    for (size_t i = 0; i + 1 < n; ++i) {
        uint32_t word = 0;
        memcpy(&word, s + 3 * i, 4);
        word = (word & colour) | alpha;
        memcpy(d + 4 * i, &word, 4);
    }
    const uint8_t* last = s + 3 * (n - 1);
    uint8_t* to         = d + 4 * (n - 1);
    to[0]               = last[0];
    to[1]               = last[1];
    to[2]               = last[2];
    to[3]               = 255;
}

// Under AddressSanitizer: the first byte of a row that may not be reached is
// touched here, where accesses are checked, so that it is reported as it would
// be inside the unchecked loop.
void check_row_read(const uint8_t* row, size_t bytes) {
#if AVISTACK_ASAN
    // The call returns the first poisoned address, or null when the whole row may be reached. The
    // volatile access keeps the compiler from dropping a read whose result is unused.
    if (void* bad = __asan_region_is_poisoned(const_cast<uint8_t*>(row), bytes))
        (void)*static_cast<const volatile uint8_t*>(bad);
#else
    (void)row, (void)bytes;
#endif
}

void check_row_write(uint8_t* row, size_t bytes) {
#if AVISTACK_ASAN
    // The zero is stored only at an address already found poisoned, so a valid row is never
    // changed by the check.
    if (void* bad = __asan_region_is_poisoned(row, bytes)) *static_cast<volatile uint8_t*>(bad) = 0;
#else
    (void)row, (void)bytes;
#endif
}

} // namespace

void copy_row_opaque(const uint8_t* s, uint8_t* d, size_t n) {
    if (n == 0) return;
    check_row_read(s, 3 * n);
    check_row_write(d, 4 * n);
    copy_row_words(s, d, n);
}

namespace {

AVISTACK_NO_ASAN void copy_row_pixels(const uint8_t* s, const uint8_t* m, uint8_t* d, size_t n,
                                      bool transparent, bool dimmed) {
    for (size_t i = 0; i < n; ++i, s += 3, d += 4) {
        // Only pure black masks a pixel out: a mask pixel of (0, 0, 1) lets it through.
        if (m != nullptr && m[3 * i] == 0 && m[3 * i + 1] == 0 && m[3 * i + 2] == 0) continue;
        // Tested before dimming, so a source pixel of (1, 1, 1) is still drawn, although dim turns
        // it into opaque black.
        if (transparent && s[0] == 0 && s[1] == 0 && s[2] == 0) continue;
        Rgb c = {s[0], s[1], s[2]};
        if (dimmed) c = dim(c);
        d[0] = c.r;
        d[1] = c.g;
        d[2] = c.b;
        d[3] = 255;
    }
}

} // namespace

void copy_row_masked(const uint8_t* s, const uint8_t* m, uint8_t* d, size_t n, bool transparent,
                     bool dimmed) {
    if (n == 0) return;
    check_row_read(s, 3 * n);
    if (m != nullptr) check_row_read(m, 3 * n);
    check_row_write(d, 4 * n);
    copy_row_pixels(s, m, d, n, transparent, dimmed);
}

namespace {

AVISTACK_NO_ASAN void copy_drawn_words(const uint8_t* s, uint8_t* d, size_t n) {
    const uint32_t alpha = word_of(kAlphaBytes);
    for (size_t i = 0; i < n; ++i) {
        uint32_t from = 0, to = 0;
        memcpy(&from, s + 4 * i, 4);
        memcpy(&to, d + 4 * i, 4);
        // Any non-zero alpha takes the source pixel whole, without mixing. The destination is
        // written back even where it keeps its value.
        to = (from & alpha) != 0 ? from : to;
        memcpy(d + 4 * i, &to, 4);
    }
}

} // namespace

void copy_row_drawn(const uint8_t* s, uint8_t* d, size_t n) {
    if (n == 0) return;
    check_row_read(s, 4 * n);
    check_row_write(d, 4 * n);
    copy_drawn_words(s, d, n);
}

namespace {

AVISTACK_NO_ASAN void fill_words(uint8_t* d, size_t n, const uint8_t rgba[4]) {
    const uint32_t word = word_of(rgba);
    for (size_t i = 0; i < n; ++i)
        memcpy(d + 4 * i, &word, 4);
}

AVISTACK_NO_ASAN void blend_pixels(uint8_t* d, const uint8_t* a, size_t n, Rgb c) {
    for (size_t i = 0; i < n; ++i, d += 4) {
        unsigned k = a[i];
        // For example, 200 over 100 at coverage 128 gives (25600 + 12700 + 127) / 255 = 150.
        d[0]       = mix(c.r, d[0], k);
        d[1]       = mix(c.g, d[1], k);
        d[2]       = mix(c.b, d[2], k);
    }
}

} // namespace

void fill_row(uint8_t* d, size_t n, const uint8_t rgba[4]) {
    if (n == 0) return;
    check_row_write(d, 4 * n);
    fill_words(d, n, rgba);
}

void blend_row(uint8_t* d, const uint8_t* a, size_t n, Rgb c) {
    if (n == 0) return;
    check_row_read(a, n);
    check_row_write(d, 4 * n);
    blend_pixels(d, a, n, c);
}

// The day and night copies of a face are separate entries. A copy is reused while its byte count
// fits the face, so the pixels behind an id are taken not to change.
const std::vector<uint8_t>& BitmapCopies::face(int id, const Bitmap& face, bool dimmed) {
    std::vector<uint8_t>& rgba = faces_[{id, dimmed}];
    size_t n                   = size_t(face.width) * size_t(face.height);
    if (rgba.size() == n * 4) return rgba;
    rgba.resize(n * 4);
    if (!dimmed) {
        for (size_t y = 0; y < size_t(face.height); ++y)
            copy_row_opaque(&face.rgb[y * size_t(face.width) * 3], &rgba[y * size_t(face.width) * 4],
                            size_t(face.width));
        return rgba;
    }
    // Rows follow each other without padding, so the dimmed copy runs over all pixels as one row;
    // 255 becomes (765 + 5) / 10 = 77. Black stays opaque, as a face copy has no transparency.
    for (size_t i = 0; i < n; ++i) {
        rgba[4 * i]     = dim(face.rgb[3 * i]);
        rgba[4 * i + 1] = dim(face.rgb[3 * i + 1]);
        rgba[4 * i + 2] = dim(face.rgb[3 * i + 2]);
        rgba[4 * i + 3] = 255;
    }
    return rgba;
}

namespace {

// The cells' pixels as copy_row_masked draws them over a picture of zeros:
// what it leaves out stays four zero bytes. Then where each row's drawn
// pixels lie.
void convert_cells(BitmapCopies::Picture& p, const Bitmap& source, int stride, const Bitmap* mask,
                   bool dimmed, bool transparent) {
    // Cells are packed h rows apart in the copy, though they lie `stride` rows apart in the
    // source: with h = 18 and stride 20, cell 3 is read from row 60 and stored from row 54.
    const size_t w = size_t(p.width), h = size_t(p.height), rows = h * size_t(p.cells);
    p.rgba.assign(w * rows * 4, 0);
    p.rows.assign(rows, {});
    // Without pixels there is no first element for the indexing below to refer to.
    if (p.rgba.empty()) return;
    for (size_t cell = 0; cell < size_t(p.cells); ++cell)
        for (size_t y = 0; y < h; ++y)
            copy_row_masked(pixel(source, 0, (long long)(cell * size_t(stride) + y)),
                            mask != nullptr ? pixel(*mask, 0, (long long)y) : nullptr,
                            &p.rgba[(cell * h + y) * w * 4], w, transparent, dimmed);
    for (size_t y = 0; y < rows; ++y) {
        const uint8_t* alpha = &p.rgba[y * w * 4 + 3];
        int first = -1, last = -1, drawn = 0;
        for (int x = 0; x < p.width; ++x) {
            if (alpha[size_t(x) * 4] == 0) continue;
            if (first < 0) first = x;
            last = x + 1;
            ++drawn;
        }
        // The span is half-open and solid when it has no gaps. Pixels 1, 2 and 4 give first 1,
        // last 5 and drawn 3, not 4, so that row must be copied pixel by pixel.
        if (first >= 0) p.rows[y] = {first, last, drawn == last - first};
    }
}

} // namespace

const BitmapCopies::Picture& BitmapCopies::drum(int id, const Bitmap& strip, const Bitmap& mask, bool dimmed,
                                                bool transparent) {
    Picture& p                     = drums_[Key{id, dimmed, transparent}];
    const std::array<int, 4> sizes = {strip.width, strip.height, mask.width, mask.height};
    // The mask's size counts too, since it limits the cell size. As with faces, changed pixels at
    // unchanged sizes are not noticed.
    if (p.cells == kDrumCells && p.sizes == sizes) return p;
    DrumCell cell = drum_cell(strip, mask);
    p             = {cell.width, cell.height, kDrumCells, {}, {}, sizes};
    convert_cells(p, strip, cell.stride, &mask, dimmed, transparent);
    return p;
}

const BitmapCopies::Picture& BitmapCopies::picture(int id, const Bitmap& bitmap, bool dimmed,
                                                   bool transparent) {
    Picture& p                     = pictures_[Key{id, dimmed, transparent}];
    const std::array<int, 4> sizes = {bitmap.width, bitmap.height, 0, 0};
    if (p.cells == 1 && p.sizes == sizes) return p;
    p = {bitmap.width, bitmap.height, 1, {}, {}, sizes};
    // One cell as high as the bitmap, so the stride is only ever multiplied by zero.
    convert_cells(p, bitmap, bitmap.height, nullptr, dimmed, transparent);
    return p;
}

void blit(Image& dst, const Image& src, int x, int y) {
    if (!consistent(dst) || !consistent(src)) return;
    // Widened before adding, so that a position near the int limit cannot overflow. With x = -5
    // the target starts at column 0, which takes source column 5.
    PixelRect target = intersect(bounds(dst), {x, y, (long long)x + src.width, (long long)y + src.height});
    for (long long cy = target.y0; cy < target.y1; ++cy) {
        for (long long cx = target.x0; cx < target.x1; ++cx) {
            const uint8_t* s = &src.rgba[(size_t(cy - y) * size_t(src.width) + size_t(cx - x)) * 4];
            uint8_t* d       = pixel(dst, cx, cy);
            unsigned a       = s[3];
            if (a == 255) {
                memcpy(d, s, 4);
            } else if (a != 0) {
                for (int k = 0; k < 3; ++k)
                    d[k] = mix(s[k], d[k], a);
                // Coverage adds up: an opaque destination stays at 255 (128 + 127 for a = 128),
                // and an empty one takes the source's alpha.
                d[3] = uint8_t(a + (d[3] * (255u - a) + 127u) / 255u);
            }
        }
    }
}

// Nothing is clipped here: r must lie inside the image, or the row copies would read outside its
// pixels.
Image crop(const Image& image, const PixelRect& r) {
    Image out;
    out.width  = int(r.width());
    out.height = int(r.height());
    out.rgba.resize(size_t(out.width) * size_t(out.height) * 4);
    for (int y = 0; y < out.height; ++y)
        memcpy(&out.rgba[size_t(y) * size_t(out.width) * 4],
               &image.rgba[(size_t(r.y0 + y) * size_t(image.width) + size_t(r.x0)) * 4],
               size_t(out.width) * 4);
    return out;
}

void fill_rect(Image& image, int x, int y, int w, int h, const uint8_t rgba[4]) {
    if (w <= 0 || h <= 0) return;
    const size_t stride = size_t(image.width) * 4, bytes = size_t(w) * 4;
    // The first row is the pattern for the others; they never overlap it, because w is at most the
    // image's width.
    uint8_t* first = pixel(image, x, y);
    fill_row(first, size_t(w), rgba);
    for (int row = 1; row < h; ++row)
        memcpy(first + size_t(row) * stride, first, bytes);
}

} // namespace sim
