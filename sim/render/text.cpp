// Texts: the fonts read and checked, glyphs rasterized and kept, a line laid
// out in its box and drawn in its colours.
#include "sim/render/renderer.h"

#include "sim/files/whole_file.h"

#include <string.h>

#include <algorithm>
#include <cmath>

// The one definition of the font rasterizer in the host program (renderer.h
// has included its declarations).
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

namespace sim {

namespace {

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

} // namespace

// The faces texts are drawn in, read once per renderer (or per cache).
bool Renderer::load_fonts() {
    if (digits_ == nullptr) {
        if (options_.font_path.empty()) {
            digits_  = font(default_font_path(), own_digits_);
            letters_ = font(default_letter_font_path(), own_letters_);
            width_   = kStandInWidth;
        } else {
            digits_ = font(options_.font_path, own_digits_);
            letters_ =
                options_.letter_font_path.empty() ? digits_ : font(options_.letter_font_path, own_letters_);
            width_ = 1.0;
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

RenderFont* Renderer::font(const std::string& path, RenderFont& own) {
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
void Renderer::read_font(const std::string& path, RenderFont& font) {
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
const RenderFont::Glyph* Renderer::glyph(RenderFont& face, int index, int height, float scale_x,
                                         float scale_y, float shift) {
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
        int ix0 = int(std::floor(float(x0) * scale_x + shift)), iy0 = int(std::floor(float(-y1) * scale_y));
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

bool Renderer::in_ranges(const std::vector<std::pair<int, int>>& ranges, size_t index) {
    for (const auto& r : ranges)
        if ((long long)r.first <= (long long)index && (long long)index <= (long long)r.second) return true;
    return false;
}

bool Renderer::draw_string(const DrawItem& item) {
    long long x0 = origin_x_ + item.x, y0 = origin_y_ + item.y;
    PixelRect box  = {x0, y0, x0 + std::max(0, item.box_w), y0 + std::max(0, item.box_h)};
    PixelRect clip = intersect(box, clip_);
    if (!transparent_ && !clip.empty()) {
        Rgb bg = unpack(item.bg);
        if (dimmed_) bg = dim(bg);
        for (long long y = clip.y0; y < clip.y1; ++y)
            fill_row(pixel(canvas_, clip.x0, y), size_t(clip.width()), bg);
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
        std::floor(ascent * double(stbtt_ScaleForPixelHeight(&digits_->info, float(item.font_height))) + 0.5);

    Rgb fg = unpack(item.fg), hi = unpack(item.highlight);
    for (const Placed& p : placed) {
        Rgb colour = in_ranges(item.highlighted, p.index) ? hi : fg;
        if (dimmed_) colour = dim(colour);
        double x      = left + p.pen;
        double origin = std::floor(x);
        const RenderFont::Glyph* g =
            glyph(*p.face, p.glyph, item.font_height, p.scale_x, p.scale_y, float(x - origin));
        if (g == nullptr) return false;
        if (g->coverage.empty()) continue;
        const unsigned char* coverage = g->coverage.data();
        long long gx = (long long)origin + g->xoff, gy = (long long)baseline + g->yoff;
        PixelRect target = intersect(clip, {gx, gy, gx + g->w, gy + g->h});
        if (target.empty()) continue;
        for (long long y = target.y0; y < target.y1; ++y)
            blend_row(pixel(canvas_, target.x0, y),
                      coverage + size_t(y - gy) * size_t(g->w) + size_t(target.x0 - gx),
                      size_t(target.width()), colour);
    }
    if (!fits) mark_unfit(item, box, clip);
    return true;
}

// A magenta band down the right edge of the box, by night too, and the text's
// source for whoever asked.
void Renderer::mark_unfit(const DrawItem& item, PixelRect box, PixelRect clip) {
    PixelRect band = intersect(clip, {std::max(box.x0, box.x1 - kUnfitMarkWidth), box.y0, box.x1, box.y1});
    for (long long y = band.y0; y < band.y1 && !band.empty(); ++y)
        fill_row(pixel(canvas_, band.x0, y), size_t(band.width()), kUnfitMark);
    if (options_.unfit != nullptr) options_.unfit->push_back(item.source);
}

} // namespace sim
