#include "sim/render/render.h"

#include "host/panels.h"
#include "sim/files/whole_file.h"
#include "sim/render/font_check.h"

#include <string.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <tuple>

// The one definition of the font rasterizer in the host program.
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

#if defined(__SANITIZE_ADDRESS__)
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
#define AVISTACK_NO_ASAN __attribute__((no_sanitize("address")))
#else
#define AVISTACK_NO_ASAN
#endif

namespace sim {

// A font read from its file, and the glyphs rasterized from it so far.
struct RenderFont {
    bool loaded = false;
    std::string path;
    std::string error; // why the font cannot be used; empty when it can
    std::vector<unsigned char> data;
    FontFacts facts;
    stbtt_fontinfo info{};

    struct Glyph {
        int w = 0, h = 0, xoff = 0, yoff = 0;
        std::vector<unsigned char> coverage; // empty: nothing to draw
    };
    // By glyph index and the bits of the horizontal and vertical scales and of the horizontal shift.
    std::map<std::tuple<int, uint32_t, uint32_t, uint32_t>, Glyph> glyphs;
};

struct RenderCache::Store {
    std::map<std::string, std::unique_ptr<RenderFont>> fonts;
};

RenderCache::RenderCache() : store_(std::make_unique<Store>()) {}
RenderCache::~RenderCache() = default;

namespace {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};

Rgb unpack(uint32_t colour) {
    return {uint8_t(colour & 0xFFu), uint8_t((colour >> 8) & 0xFFu), uint8_t((colour >> 16) & 0xFFu)};
}

// Night lighting: unlit items keep 30 per cent of their colour, in integers so that
// every build gives the same bytes.
uint8_t dim(uint8_t c) {
    return uint8_t((c * 3 + 5) / 10);
}

Rgb dim(Rgb c) {
    return {dim(c.r), dim(c.g), dim(c.b)};
}

// Half-open pixel rectangle. Coordinates are 64-bit so that items placed anywhere in
// the int range clip without overflow.
struct Rect {
    long long x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

Rect intersect(Rect a, Rect b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// Text taller than this is no panel text, and the rasterizer's int pixel sizes
// would overflow on it.
constexpr int kMaxFontHeight = 4096;
// No glyph is drawn wider or taller than this many times the text's height (or
// kMinGlyphSide pixels), whatever its font says: a glyph that large is no letter.
constexpr long long kMaxGlyphHeights = 4;
constexpr long long kMinGlyphSide    = 64;
constexpr size_t kMaxCachedGlyphs    = 4096;
// How closely the rasterizer follows curves, in pixels.
constexpr float kFlatness = 0.35f;
// Room kept free beside a text for it to count as fitting its box.
constexpr double kMargin            = 4.0;
constexpr long long kUnfitMarkWidth = 2;
// Magenta, which no text or artwork of the panel uses.
constexpr Rgb kUnfitMark = {255, 0, 255};

Rect bounds(const Image& image) {
    return {0, 0, image.width, image.height};
}

// n pixels from an RGB row to an RGBA row, opaque. Each pixel but the last is moved
// as one 4-byte word (its three bytes and the next pixel's first), whose fourth byte
// is then made opaque; the last stops at the end of the row. Under AddressSanitizer
// copy_row_opaque checks the two rows whole first, so that frames, most of what the
// fuzzer spends, need no check per pixel.
AVISTACK_NO_ASAN void copy_row_words(const uint8_t* s, uint8_t* d, size_t n) {
    static const uint8_t alpha_bytes[4] = {0, 0, 0, 255}, colour_bytes[4] = {255, 255, 255, 0};
    uint32_t alpha = 0, colour = 0;
    memcpy(&alpha, alpha_bytes, 4);
    memcpy(&colour, colour_bytes, 4);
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
    if (void* bad = __asan_region_is_poisoned(const_cast<uint8_t*>(row), bytes))
        (void)*static_cast<const volatile uint8_t*>(bad);
#else
    (void)row, (void)bytes;
#endif
}

void check_row_write(uint8_t* row, size_t bytes) {
#if AVISTACK_ASAN
    if (void* bad = __asan_region_is_poisoned(row, bytes)) *static_cast<volatile uint8_t*>(bad) = 0;
#else
    (void)row, (void)bytes;
#endif
}

void copy_row_opaque(const uint8_t* s, uint8_t* d, size_t n) {
    if (n == 0) return;
    check_row_read(s, 3 * n);
    check_row_write(d, 4 * n);
    copy_row_words(s, d, n);
}

// n pixels from an RGB row to an RGBA row through the mask row m (if any; its
// black pixels are left out), transparent ones (black) left out when asked,
// dimmed when asked. Checked as copy_row_words is.
AVISTACK_NO_ASAN void copy_row_pixels(const uint8_t* s, const uint8_t* m, uint8_t* d, size_t n,
                                      bool transparent, bool dimmed) {
    for (size_t i = 0; i < n; ++i, s += 3, d += 4) {
        if (m != nullptr && m[3 * i] == 0 && m[3 * i + 1] == 0 && m[3 * i + 2] == 0) continue;
        if (transparent && s[0] == 0 && s[1] == 0 && s[2] == 0) continue;
        Rgb c = {s[0], s[1], s[2]};
        if (dimmed) c = dim(c);
        d[0] = c.r;
        d[1] = c.g;
        d[2] = c.b;
        d[3] = 255;
    }
}

void copy_row_masked(const uint8_t* s, const uint8_t* m, uint8_t* d, size_t n, bool transparent,
                     bool dimmed) {
    if (n == 0) return;
    check_row_read(s, 3 * n);
    if (m != nullptr) check_row_read(m, 3 * n);
    check_row_write(d, 4 * n);
    copy_row_pixels(s, m, d, n, transparent, dimmed);
}

uint8_t* pixel(Image& image, long long x, long long y) {
    return &image.rgba[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
}

const uint8_t* pixel(const Bitmap& bitmap, long long x, long long y) {
    return &bitmap.rgb[(size_t(y) * size_t(bitmap.width) + size_t(x)) * 3];
}

bool consistent(const Image& image) {
    return image.width >= 0 && image.height >= 0 &&
           image.rgba.size() == size_t(image.width) * size_t(image.height) * 4;
}

// Mixes `c` over `d` with coverage a (0..255), rounding to nearest.
uint8_t mix(uint8_t c, uint8_t d, unsigned a) {
    return uint8_t((c * a + d * (255u - a) + 127u) / 255u);
}

// Bitmap ids of a drum's mask and an icon's picture are offsets from the element's id.
bool offset_id(int id, long long offset, int& out) {
    long long sum = (long long)id + offset;
    if (sum < INT32_MIN || sum > INT32_MAX) return false;
    out = int(sum);
    return true;
}

class Renderer {
  public:
    Renderer(BitmapSource& bitmaps, const RenderOptions& options, Image& canvas, std::string& error)
        : bitmaps_(bitmaps), options_(options), canvas_(canvas), error_(error) {}

    // Items are placed with their face's top-left corner at (x, y) of the canvas
    // and drawn only inside clip.
    void place(long long x, long long y, Rect clip) {
        origin_x_ = x;
        origin_y_ = y;
        clip_     = clip;
    }

    // Draws the items over the region of the canvas that the face covers, which
    // starts opaque black. A face drawn at the origin covers the region whole and,
    // over black, gives the same pixels with or without transparency, so the
    // region is then not filled first.
    bool draw_all(const std::vector<DrawItem>& items, const Bitmap& face) {
        const DrawItem& first = items.front();
        size_t next           = 0;
        if (first.kind == DrawItem::Kind::StaticImage && first.x == 0 && first.y == 0 &&
            !(first.flags & IMAGE_HIDDEN)) {
            dimmed_      = options_.night && !(first.flags & IMAGE_USE_BRIGHT);
            transparent_ = false;
            if (options_.faces != nullptr)
                copy_pixels(options_.faces->pixels(first.bitmap_id, face, dimmed_), face.width, face.height);
            else
                copy_region(face, 0, 0, face.width, face.height, 0, 0, nullptr);
            next = 1;
        } else {
            for (long long y = clip_.y0; y < clip_.y1; ++y) {
                uint8_t* p = pixel(canvas_, clip_.x0, y);
                for (long long x = clip_.x0; x < clip_.x1; ++x, p += 4) {
                    p[0] = p[1] = p[2] = 0;
                    p[3]               = 255;
                }
            }
        }
        for (; next < items.size(); ++next)
            if (!draw(items[next])) return false;
        return true;
    }

    bool draw(const DrawItem& item) {
        // IMAGE_USE_ERASE asks the host to restore what lay under an element before
        // redrawing it; every region is drawn here from its face up, so what lay
        // under an element comes back whatever the flag says.
        if (item.flags & IMAGE_HIDDEN) return true;
        dimmed_      = options_.night && !(item.flags & IMAGE_USE_BRIGHT);
        transparent_ = (item.flags & IMAGE_USE_TRANSPARENCY) != 0;
        switch (item.kind) {
        case DrawItem::Kind::StaticImage:
            return draw_static(item);
        case DrawItem::Kind::Drum:
            return draw_drum(item);
        case DrawItem::Kind::Icon:
            return draw_icon(item);
        case DrawItem::Kind::String:
            return draw_string(item);
        }
        return true;
    }

    // Looks a bitmap up and checks that its pixel buffer matches its size, so that
    // drawing never reads past it.
    const Bitmap* fetch(int id, const std::string& role) {
        const Bitmap* b = bitmaps_.bitmap(id);
        if (b == nullptr) {
            error_ = "bitmap " + std::to_string(id) + " (" + role + ") is missing";
            return nullptr;
        }
        if (b->width < 0 || b->height < 0 || b->rgb.size() != size_t(b->width) * size_t(b->height) * 3) {
            error_ = "bitmap " + std::to_string(id) + " (" + role + ") has " + std::to_string(b->rgb.size()) +
                     " bytes for " + std::to_string(b->width) + "x" + std::to_string(b->height) + " pixels";
            return nullptr;
        }
        return b;
    }

  private:
    void put(long long x, long long y, Rgb c) {
        if (dimmed_) c = dim(c);
        uint8_t* p = pixel(canvas_, x, y);
        p[0]       = c.r;
        p[1]       = c.g;
        p[2]       = c.b;
        p[3]       = 255;
    }

    // Copies the w x h region of `source` starting at (sx, sy) to the canvas at (x, y).
    // With a mask (same size as the region, top-left aligned) only pixels where the
    // mask is not black are drawn.
    void copy_region(const Bitmap& source, int sx, int sy, int w, int h, int face_x, int face_y,
                     const Bitmap* mask) {
        long long x = origin_x_ + face_x, y = origin_y_ + face_y;
        Rect target = intersect(clip_, {x, y, x + w, y + h});
        if (target.empty()) return;
        size_t n = size_t(target.x1 - target.x0);
        for (long long cy = target.y0; cy < target.y1; ++cy) {
            long long u = target.x0 - x, v = cy - y;
            copy_row(pixel(source, sx + u, sy + v), mask ? pixel(*mask, u, v) : nullptr,
                     pixel(canvas_, target.x0, cy), n);
        }
    }

    // Rows of a face already in canvas pixels, w x h, to the face's place inside the clip.
    void copy_pixels(const std::vector<uint8_t>& rgba, int w, int h) {
        Rect target = intersect(clip_, {origin_x_, origin_y_, origin_x_ + w, origin_y_ + h});
        if (target.empty()) return;
        size_t bytes = size_t(target.x1 - target.x0) * 4;
        for (long long y = target.y0; y < target.y1; ++y) {
            size_t from = (size_t(y - origin_y_) * size_t(w) + size_t(target.x0 - origin_x_)) * 4;
            memcpy(pixel(canvas_, target.x0, y), rgba.data() + from, bytes);
        }
    }

    // One row of copy_region: n pixels from s (through the mask row m, if any) to d.
    void copy_row(const uint8_t* s, const uint8_t* m, uint8_t* d, size_t n) {
        if (m == nullptr && !transparent_ && !dimmed_) {
            copy_row_opaque(s, d, n);
            return;
        }
        copy_row_masked(s, m, d, n, transparent_, dimmed_);
    }

    bool draw_static(const DrawItem& item) {
        const Bitmap* b = fetch(item.bitmap_id, "static image");
        if (!b) return false;
        copy_region(*b, 0, 0, b->width, b->height, item.x, item.y, nullptr);
        return true;
    }

    bool draw_drum(const DrawItem& item) {
        const Bitmap* strip = fetch(item.bitmap_id, "drum strip");
        if (!strip) return false;
        int mask_id = 0;
        if (!offset_id(item.bitmap_id, 1, mask_id)) {
            error_ = "drum strip " + std::to_string(item.bitmap_id) + " has no mask id after it";
            return false;
        }
        const Bitmap* mask = fetch(mask_id, "mask of drum strip " + std::to_string(item.bitmap_id));
        if (!mask) return false;
        // Clamp before rounding so that infinities never reach the integer conversion.
        double v   = std::isnan(item.value) ? 0.0 : std::min(9.0, std::max(0.0, item.value));
        int cell   = int(std::lround(v));
        int cell_h = strip->height / 10;
        int w      = std::min(strip->width, mask->width);
        int h      = std::min(cell_h, mask->height);
        copy_region(*strip, 0, cell * cell_h, w, h, item.x, item.y, mask);
        return true;
    }

    bool draw_icon(const DrawItem& item) {
        if (item.picture < 0) return true;
        int id = 0;
        if (!offset_id(item.bitmap_id, item.picture, id)) {
            error_ = "icon " + std::to_string(item.bitmap_id) + " picture " + std::to_string(item.picture) +
                     " has no bitmap id";
            return false;
        }
        const Bitmap* b = fetch(id, "picture " + std::to_string(item.picture) + " of icon " +
                                        std::to_string(item.bitmap_id));
        if (!b) return false;
        copy_region(*b, 0, 0, b->width, b->height, item.x, item.y, nullptr);
        return true;
    }

    // The faces texts are drawn in, read once per renderer (or per cache).
    bool load_fonts() {
        if (digits_ == nullptr) {
            if (options_.font_path.empty()) {
                digits_  = font(default_font_path(), own_digits_);
                letters_ = font(default_letter_font_path(), own_letters_);
                width_   = kStandInWidth;
            } else {
                digits_  = font(options_.font_path, own_digits_);
                letters_ = options_.letter_font_path.empty() ? digits_
                                                             : font(options_.letter_font_path, own_letters_);
                width_   = 1.0;
            }
        }
        for (const RenderFont* f : {digits_, letters_}) {
            if (!f->error.empty()) {
                error_ = f->error;
                return false;
            }
        }
        return true;
    }

    RenderFont* font(const std::string& path, RenderFont& own) {
        RenderFont* f = &own;
        if (options_.cache != nullptr) {
            std::unique_ptr<RenderFont>& cached = options_.cache->store().fonts[path];
            if (!cached) cached = std::make_unique<RenderFont>();
            f = cached.get();
        }
        if (!f->loaded) read_font(path, *f);
        return f;
    }

    // Reads and checks the whole file; the rasterizer only ever sees a font
    // that check_font passed.
    static void read_font(const std::string& path, RenderFont& font) {
        font.loaded = true;
        font.path   = path;
        std::string bytes;
        if (!read_whole_file(path, kMaxFontFileBytes, "font file", bytes, font.error)) return;
        font.data.assign(bytes.begin(), bytes.end());
        std::string why;
        if (!check_font(font.data, font.facts, why)) {
            font.data.clear();
            font.error = "font file " + path + " is malformed: " + why;
            return;
        }
        if (!stbtt_InitFont(&font.info, font.data.data(), 0))
            font.error = "font file " + path + " is not a TrueType font";
    }

    // The glyph's coverage at these scales and this shift, rasterized once per
    // font, in a box that holds every point of its outline; null (with the
    // message set) when that box is too large to draw.
    const RenderFont::Glyph* glyph(RenderFont& face, int index, int height, float scale_x, float scale_y,
                                   float shift) {
        auto bits = [](float f) {
            uint32_t b = 0;
            memcpy(&b, &f, sizeof b);
            return b;
        };
        auto key   = std::make_tuple(index, bits(scale_x), bits(scale_y), bits(shift));
        auto found = face.glyphs.find(key);
        if (found != face.glyphs.end()) return &found->second;
        // Texts on a panel use few glyphs; a cache that grows past this starts over.
        if (face.glyphs.size() >= kMaxCachedGlyphs) face.glyphs.clear();
        RenderFont::Glyph g;
        stbtt_vertex* shape = nullptr;
        int points          = stbtt_GetGlyphShape(&face.info, index, &shape);
        if (points > 0) {
            int x0 = shape[0].x, y0 = shape[0].y, x1 = x0, y1 = y0;
            for (int i = 0; i < points; ++i) {
                const stbtt_vertex& v = shape[i];
                x0                    = std::min({x0, int(v.x), v.type == STBTT_vcurve ? int(v.cx) : x0});
                x1                    = std::max({x1, int(v.x), v.type == STBTT_vcurve ? int(v.cx) : x1});
                y0                    = std::min({y0, int(v.y), v.type == STBTT_vcurve ? int(v.cy) : y0});
                y1                    = std::max({y1, int(v.y), v.type == STBTT_vcurve ? int(v.cy) : y1});
            }
            // As the rasterizer bounds a glyph, from its outline rather than from
            // the box the font declares, which a malformed font can get wrong.
            int ix0 = int(std::floor(float(x0) * scale_x + shift)),
                iy0 = int(std::floor(float(-y1) * scale_y));
            int ix1 = int(std::ceil(float(x1) * scale_x + shift)), iy1 = int(std::ceil(float(-y0) * scale_y));
            long long w = (long long)ix1 - ix0, h = (long long)iy1 - iy0;
            long long limit = std::max(kMinGlyphSide, kMaxGlyphHeights * height);
            if (w > limit || h > limit) {
                stbtt_FreeShape(&face.info, shape);
                error_ = "font file " + face.path + " is malformed: glyph " + std::to_string(index) + " is " +
                         std::to_string(w) + " x " + std::to_string(h) + " pixels at a height of " +
                         std::to_string(height);
                return nullptr;
            }
            if (w > 0 && h > 0) {
                g.w    = int(w);
                g.h    = int(h);
                g.xoff = ix0;
                g.yoff = iy0;
                g.coverage.assign(size_t(w) * size_t(h), 0);
                stbtt__bitmap target{g.w, g.h, g.w, g.coverage.data()};
                stbtt_Rasterize(&target, kFlatness, shape, points, scale_x, scale_y, shift, 0.0f, ix0, iy0, 1,
                                nullptr);
            }
        }
        stbtt_FreeShape(&face.info, shape);
        return &(face.glyphs[key] = std::move(g));
    }

    static bool in_ranges(const std::vector<std::pair<int, int>>& ranges, size_t index) {
        for (const auto& r : ranges)
            if ((long long)r.first <= (long long)index && (long long)index <= (long long)r.second)
                return true;
        return false;
    }

    bool draw_string(const DrawItem& item) {
        long long x0 = origin_x_ + item.x, y0 = origin_y_ + item.y;
        Rect box  = {x0, y0, x0 + std::max(0, item.box_w), y0 + std::max(0, item.box_h)};
        Rect clip = intersect(box, clip_);
        if (!transparent_) {
            Rgb bg = unpack(item.bg);
            for (long long y = clip.y0; y < clip.y1; ++y)
                for (long long x = clip.x0; x < clip.x1; ++x)
                    put(x, y, bg);
        }
        if (!load_fonts()) return false;
        if (item.text.empty() || item.font_height <= 0 || item.font_height > kMaxFontHeight || clip.empty())
            return true;

        // Lay the line out in pixels: letters from the letter face (where it has
        // them), everything else from the digit face; characters neither face has
        // take no room.
        struct Placed {
            RenderFont* face;
            int glyph;
            double pen;
            size_t index;
            float scale_x, scale_y;
        };
        std::vector<Placed> placed;
        double pen = 0.0;
        for (size_t i = 0; i < item.text.size(); ++i) {
            unsigned char c  = (unsigned char)item.text[i];
            RenderFont* face = digits_;
            if (is_letter(c) && letters_->facts.glyph_for_byte[c] != 0) face = letters_;
            int glyph = face->facts.glyph_for_byte[c];
            if (glyph == 0) continue;
            float scale_y = stbtt_ScaleForPixelHeight(&face->info, float(item.font_height));
            float scale_x = float(double(scale_y) * width_);
            placed.push_back({face, glyph, pen, i, scale_x, scale_y});
            int advance = 0, bearing = 0;
            stbtt_GetGlyphHMetrics(&face->info, glyph, &advance, &bearing);
            pen += double(advance) * double(scale_x);
        }

        // A text that fits is centred in the box; one that does not starts at the
        // box's left edge and is cut at its right edge, never drawn narrower. The
        // font's full height (ascent to descent, which is the pixel height) is
        // centred vertically. Both on whole pixels, so that the same text never
        // shifts by a fraction between frames.
        double box_w = double(box.x1 - box.x0);
        bool fits    = pen <= box_w - kMargin;
        double left  = double(box.x0) + (fits ? std::floor((box_w - pen) / 2.0 + 0.5) : kMargin / 2.0);
        int ascent = 0, descent = 0, gap = 0;
        stbtt_GetFontVMetrics(&digits_->info, &ascent, &descent, &gap);
        double top = double(box.y0) + std::floor((double(box.y1 - box.y0) - item.font_height) / 2.0 + 0.5);
        double baseline =
            top +
            std::floor(ascent * double(stbtt_ScaleForPixelHeight(&digits_->info, float(item.font_height))) +
                       0.5);

        Rgb fg = unpack(item.fg), hi = unpack(item.highlight);
        for (const Placed& p : placed) {
            Rgb colour    = in_ranges(item.highlighted, p.index) ? hi : fg;
            double x      = left + p.pen;
            double origin = std::floor(x);
            const RenderFont::Glyph* g =
                glyph(*p.face, p.glyph, item.font_height, p.scale_x, p.scale_y, float(x - origin));
            if (g == nullptr) return false;
            if (g->coverage.empty()) continue;
            const unsigned char* coverage = g->coverage.data();
            long long gx = (long long)origin + g->xoff, gy = (long long)baseline + g->yoff;
            Rect target = intersect(clip, {gx, gy, gx + g->w, gy + g->h});
            for (long long y = target.y0; y < target.y1; ++y) {
                for (long long cx = target.x0; cx < target.x1; ++cx) {
                    unsigned a = coverage[size_t(y - gy) * size_t(g->w) + size_t(cx - gx)];
                    if (a == 0) continue;
                    blend(cx, y, colour, a);
                }
            }
        }
        if (!fits) mark_unfit(item, box, clip);
        return true;
    }

    static bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

    // A magenta band down the right edge of the box, by night too, and the text's
    // source for whoever asked.
    void mark_unfit(const DrawItem& item, Rect box, Rect clip) {
        Rect band = intersect(clip, {std::max(box.x0, box.x1 - kUnfitMarkWidth), box.y0, box.x1, box.y1});
        for (long long y = band.y0; y < band.y1; ++y)
            for (long long x = band.x0; x < band.x1; ++x) {
                uint8_t* p = pixel(canvas_, x, y);
                p[0]       = kUnfitMark.r;
                p[1]       = kUnfitMark.g;
                p[2]       = kUnfitMark.b;
                p[3]       = 255;
            }
        if (options_.unfit != nullptr) options_.unfit->push_back(item.source);
    }

    void blend(long long x, long long y, Rgb c, unsigned coverage) {
        if (dimmed_) c = dim(c);
        uint8_t* p = pixel(canvas_, x, y);
        p[0]       = mix(c.r, p[0], coverage);
        p[1]       = mix(c.g, p[1], coverage);
        p[2]       = mix(c.b, p[2], coverage);
    }

    BitmapSource& bitmaps_;
    const RenderOptions& options_;
    Image& canvas_;
    std::string& error_;
    long long origin_x_ = 0, origin_y_ = 0;
    Rect clip_;
    bool dimmed_      = false;
    bool transparent_ = false;
    // The digit and letter faces: the cache's, or the renderer's own.
    RenderFont* digits_  = nullptr;
    RenderFont* letters_ = nullptr;
    double width_        = 1.0; // horizontal scale of every glyph
    RenderFont own_digits_, own_letters_;
};

} // namespace

const std::vector<uint8_t>& FaceCopies::pixels(int id, const Bitmap& face, bool dimmed) {
    std::vector<uint8_t>& rgba = copies_[{id, dimmed}];
    size_t n                   = size_t(face.width) * size_t(face.height);
    if (rgba.size() == n * 4) return rgba;
    rgba.resize(n * 4);
    if (!dimmed) {
        for (size_t y = 0; y < size_t(face.height); ++y)
            copy_row_opaque(&face.rgb[y * size_t(face.width) * 3], &rgba[y * size_t(face.width) * 4],
                            size_t(face.width));
        return rgba;
    }
    for (size_t i = 0; i < n; ++i) {
        rgba[4 * i]     = dim(face.rgb[3 * i]);
        rgba[4 * i + 1] = dim(face.rgb[3 * i + 1]);
        rgba[4 * i + 2] = dim(face.rgb[3 * i + 2]);
        rgba[4 * i + 3] = 255;
    }
    return rgba;
}

bool render_items(const std::vector<DrawItem>& items, BitmapSource& bitmaps, const RenderOptions& options,
                  Image& out, std::string& error) {
    if (items.empty()) {
        error = "no items to draw: the first item names the face bitmap";
        return false;
    }
    Image canvas;
    Renderer renderer(bitmaps, options, canvas, error);
    const Bitmap* face = renderer.fetch(items.front().bitmap_id, "face");
    if (!face) return false;
    canvas.width  = face->width;
    canvas.height = face->height;
    canvas.rgba.resize(size_t(face->width) * size_t(face->height) * 4);
    renderer.place(0, 0, bounds(canvas));
    if (!renderer.draw_all(items, *face)) return false;
    out = std::move(canvas);
    return true;
}

bool image_size_allowed(long long width, long long height, std::string& error) {
    if (width >= 0 && height >= 0 && (height == 0 || width <= kMaxImagePixels / height)) return true;
    error = "a picture of " + std::to_string(width) + " x " + std::to_string(height) +
            " pixels is beyond the limit of " + std::to_string(kMaxImagePixels) + " pixels";
    return false;
}

bool face_size(const std::vector<DrawItem>& items, BitmapSource& bitmaps, int& width, int& height,
               std::string& error) {
    if (items.empty()) {
        error = "no items to draw: the first item names the face bitmap";
        return false;
    }
    Image none;
    RenderOptions options;
    Renderer renderer(bitmaps, options, none, error);
    const Bitmap* face = renderer.fetch(items.front().bitmap_id, "face");
    if (!face) return false;
    width  = face->width;
    height = face->height;
    return true;
}

// Draws the items with the face at (x, y) of the canvas, inside `within` (face pixels).
static bool draw_into(const std::vector<DrawItem>& items, BitmapSource& bitmaps, const RenderOptions& options,
                      Image& canvas, int x, int y, Rect within, std::string& error) {
    if (!consistent(canvas)) {
        error = "the canvas's pixels do not match its size";
        return false;
    }
    int width = 0, height = 0;
    if (!face_size(items, bitmaps, width, height, error)) return false;
    Renderer renderer(bitmaps, options, canvas, error);
    const Bitmap* face = renderer.fetch(items.front().bitmap_id, "face");
    Rect region        = intersect(within, {0, 0, width, height});
    renderer.place(x, y,
                   intersect(bounds(canvas), {x + region.x0, y + region.y0, x + region.x1, y + region.y1}));
    return renderer.draw_all(items, *face);
}

bool render_items_into(const std::vector<DrawItem>& items, BitmapSource& bitmaps,
                       const RenderOptions& options, Image& canvas, int x, int y, std::string& error) {
    return draw_into(items, bitmaps, options, canvas, x, y, {0, 0, INT32_MAX, INT32_MAX}, error);
}

bool render_items_in_rect(const std::vector<DrawItem>& items, BitmapSource& bitmaps,
                          const RenderOptions& options, Image& canvas, int x, int y, PixelRect rect,
                          std::string& error) {
    if (rect.empty()) return true;
    Rect within = {rect.x, rect.y, (long long)rect.x + rect.w, (long long)rect.y + rect.h};
    return draw_into(items, bitmaps, options, canvas, x, y, within, error);
}

// A bitmap whose pixels match its size, or null.
static const Bitmap* usable(BitmapSource& bitmaps, int id) {
    const Bitmap* b = bitmaps.bitmap(id);
    if (b == nullptr || b->width < 0 || b->height < 0 ||
        b->rgb.size() != size_t(b->width) * size_t(b->height) * 3)
        return nullptr;
    return b;
}

// Where an item draws on a face of that size, as Renderer::draw does; false when
// a bitmap it needs is missing.
static bool item_rect(const DrawItem& item, BitmapSource& bitmaps, Rect face, Rect& out) {
    out = {};
    if (item.flags & IMAGE_HIDDEN) return true;
    long long w = 0, h = 0;
    switch (item.kind) {
    case DrawItem::Kind::StaticImage: {
        const Bitmap* b = usable(bitmaps, item.bitmap_id);
        if (b == nullptr) return false;
        w = b->width, h = b->height;
        break;
    }
    case DrawItem::Kind::Drum: {
        int mask_id         = 0;
        const Bitmap* strip = usable(bitmaps, item.bitmap_id);
        if (strip == nullptr || !offset_id(item.bitmap_id, 1, mask_id)) return false;
        const Bitmap* mask = usable(bitmaps, mask_id);
        if (mask == nullptr) return false;
        w = std::min(strip->width, mask->width), h = std::min(strip->height / 10, mask->height);
        break;
    }
    case DrawItem::Kind::Icon: {
        if (item.picture < 0) return true;
        int id = 0;
        if (!offset_id(item.bitmap_id, item.picture, id)) return false;
        const Bitmap* b = usable(bitmaps, id);
        if (b == nullptr) return false;
        w = b->width, h = b->height;
        break;
    }
    case DrawItem::Kind::String:
        w = std::max(0, item.box_w), h = std::max(0, item.box_h);
        break;
    }
    out = intersect(face, {item.x, item.y, (long long)item.x + w, (long long)item.y + h});
    return true;
}

// Adds the part of r inside the face, unless an equal rectangle is there already.
static void add_rect(std::vector<PixelRect>& rects, Rect r) {
    if (r.empty()) return;
    PixelRect p = {int(r.x0), int(r.y0), int(r.x1 - r.x0), int(r.y1 - r.y0)};
    for (const PixelRect& q : rects)
        if (q.x == p.x && q.y == p.y && q.w == p.w && q.h == p.h) return;
    rects.push_back(p);
}

static Rect hull(Rect a, Rect b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

static bool same_item(const DrawItem& a, const DrawItem& b);

bool changed_rects(const std::vector<DrawItem>& before, const std::vector<DrawItem>& after,
                   BitmapSource& bitmaps, std::vector<PixelRect>& rects) {
    rects.clear();
    if (before.empty() || after.empty()) return false;
    const Bitmap* face     = usable(bitmaps, after.front().bitmap_id);
    const Bitmap* old_face = usable(bitmaps, before.front().bitmap_id);
    if (face == nullptr || old_face == nullptr || face->width != old_face->width ||
        face->height != old_face->height)
        return false;
    Rect bounds = {0, 0, face->width, face->height};
    // Each item of `after` with its match in `before` (or none), by source.
    std::map<std::string, size_t> old_index;
    for (size_t i = 0; i < before.size(); ++i)
        if (!old_index.emplace(before[i].source, i).second) return false;
    std::vector<bool> matched(before.size(), false);
    size_t last = 0;
    bool any    = false;
    std::set<std::string> seen;
    for (const DrawItem& item : after) {
        if (!seen.insert(item.source).second) return false;
        Rect now;
        if (!item_rect(item, bitmaps, bounds, now)) return false;
        auto found = old_index.find(item.source);
        if (found == old_index.end()) {
            add_rect(rects, now);
            continue;
        }
        // Matched items keep their order, so that what lies over what is unchanged.
        if (any && found->second <= last) return false;
        any                    = true;
        last                   = found->second;
        matched[found->second] = true;
        if (same_item(before[found->second], item)) continue;
        Rect was;
        if (!item_rect(before[found->second], bitmaps, bounds, was)) return false;
        add_rect(rects, hull(was, now));
    }
    for (size_t i = 0; i < before.size(); ++i) {
        if (matched[i]) continue;
        Rect was;
        if (!item_rect(before[i], bitmaps, bounds, was)) return false;
        add_rect(rects, was);
    }
    return true;
}

void blit(Image& dst, const Image& src, int x, int y) {
    if (!consistent(dst) || !consistent(src)) return;
    Rect target = intersect(bounds(dst), {x, y, (long long)x + src.width, (long long)y + src.height});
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
                d[3] = uint8_t(a + (d[3] * (255u - a) + 127u) / 255u);
            }
        }
    }
}

static bool same_bits(double a, double b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

static bool same_item(const DrawItem& a, const DrawItem& b) {
    return a.kind == b.kind && a.bitmap_id == b.bitmap_id && a.x == b.x && a.y == b.y && a.flags == b.flags &&
           same_bits(a.value, b.value) && a.picture == b.picture && a.text == b.text && a.box_w == b.box_w &&
           a.box_h == b.box_h && a.fg == b.fg && a.bg == b.bg && a.highlight == b.highlight &&
           a.font_height == b.font_height && a.highlighted == b.highlighted;
}

bool same_draw_items(const std::vector<DrawItem>& a, const std::vector<DrawItem>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_item);
}

} // namespace sim
