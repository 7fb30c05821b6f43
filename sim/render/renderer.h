// The renderer inside: the class that draws one item list onto a canvas,
// shared by render.cpp (the draw items) and text.cpp (the texts), and the
// font cache RenderCache keeps.
#pragma once

#include "sim/render/font_check.h"
#include "sim/render/pixel_rows.h"
#include "sim/render/render.h"

#include <stb/stb_truetype.h>

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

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

// Bitmap ids of a drum's mask and an icon's picture are offsets from the element's id.
inline bool offset_id(int id, long long offset, int& out) {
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
    void place(long long x, long long y, PixelRect clip) {
        origin_x_ = x;
        origin_y_ = y;
        clip_     = clip;
    }

    // Draws the items over the region of the canvas that the face covers, which
    // starts opaque black. A face drawn at the origin covers the region whole and,
    // over black, gives the same pixels with or without transparency, so the
    // region is then not filled first.
    bool draw_all(const std::vector<DrawItem>& items, const Bitmap& face);
    bool draw(const DrawItem& item);
    // Looks a bitmap up and checks that its pixel buffer matches its size, so that
    // drawing never reads past it; `role` names it in the message, made only
    // when there is one.
    template <class Role> const Bitmap* fetch_for(int id, const Role& role) {
        const Bitmap* b = bitmaps_.bitmap(id);
        return b != nullptr && consistent(*b) ? b : refuse(id, b, role());
    }
    const Bitmap* fetch(int id, const std::string& role) {
        return fetch_for(id, [&] { return role; });
    }

  private:
    // Why the bitmap looked up as `id` cannot be drawn from; null.
    const Bitmap* refuse(int id, const Bitmap* b, const std::string& role);
    // Copies the w x h region of `source` starting at (sx, sy) to the canvas at (x, y).
    // With a mask (same size as the region, top-left aligned) only pixels where the
    // mask is not black are drawn.
    void copy_region(const Bitmap& source, int sx, int sy, int w, int h, int face_x, int face_y,
                     const Bitmap* mask);
    // Rows of a face already in canvas pixels, w x h, to the face's place inside the clip.
    void copy_pixels(const std::vector<uint8_t>& rgba, int w, int h);
    // The drawn pixels of one cell of a picture to (face_x, face_y) of the face,
    // inside the clip: a row's drawn span copied whole where it is solid.
    void copy_drawn(const BitmapCopies::Picture& picture, int cell, int face_x, int face_y);
    // One row of copy_region: n pixels from s (through the mask row m, if any) to d.
    void copy_row(const uint8_t* s, const uint8_t* m, uint8_t* d, size_t n);
    bool draw_static(const DrawItem& item);
    // A static image's or an icon's bitmap at the item's place, from its copy
    // when there are copies.
    void draw_picture(int id, const Bitmap& b, const DrawItem& item);
    bool draw_drum(const DrawItem& item);
    bool draw_icon(const DrawItem& item);

    // Texts (text.cpp).
    // The faces texts are drawn in, read once per renderer (or per cache).
    bool load_fonts();
    RenderFont* font(const std::string& path, RenderFont& own);
    // Reads and checks the whole file; the rasterizer only ever sees a font
    // that check_font passed.
    static void read_font(const std::string& path, RenderFont& font);
    // The glyph's coverage at these scales and this shift, rasterized once per
    // font, in a box that holds every point of its outline; null (with the
    // message set) when that box is too large to draw.
    const RenderFont::Glyph* glyph(RenderFont& face, int index, int height, float scale_x, float scale_y,
                                   float shift);
    static bool in_ranges(const std::vector<std::pair<int, int>>& ranges, size_t index);
    bool draw_string(const DrawItem& item);
    static bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
    // A magenta band down the right edge of the box, by night too, and the text's
    // source for whoever asked.
    void mark_unfit(const DrawItem& item, PixelRect box, PixelRect clip);
    BitmapSource& bitmaps_;
    const RenderOptions& options_;
    Image& canvas_;
    std::string& error_;
    long long origin_x_ = 0, origin_y_ = 0;
    PixelRect clip_;
    bool dimmed_      = false;
    bool transparent_ = false;
    // The digit and letter faces: the cache's, or the renderer's own.
    RenderFont* digits_  = nullptr;
    RenderFont* letters_ = nullptr;
    double width_        = 1.0; // horizontal scale of every glyph
    RenderFont own_digits_, own_letters_;
};

} // namespace sim
