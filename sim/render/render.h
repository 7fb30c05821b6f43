// The host's renderer: draws one gauge's element list, already turned into
// draw items by the host, onto an RGBA canvas (sim/render/png.h writes canvases as PNG).
#pragma once

#include "sim/host/draw_items.h"
#include "sim/render/pixel_rect.h"

#include <stdint.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace sim {

// The largest picture the tools draw and encode (the encoder counts bytes in int).
constexpr long long kMaxImagePixels = 0x7FFFFFFF / 8;

// Whether a picture of that size may be drawn (an empty one is refused later,
// where it would be written); the message names the limit.
bool image_size_allowed(long long width, long long height, std::string& error);

// What drawing keeps from one call to the next: each font read from its file,
// and the glyphs rasterized from it. Whoever draws frame after frame holds one
// and names it in RenderOptions; a font file is then read once for the cache's life.
class RenderCache {
  public:
    RenderCache();
    ~RenderCache();
    RenderCache(const RenderCache&)            = delete;
    RenderCache& operator=(const RenderCache&) = delete;
    struct Store;
    Store& store() { return *store_; }

  private:
    std::unique_ptr<Store> store_;
};

// Bitmaps as canvas pixels, converted on first use, so that drawing one is
// copying rows: a face as opaque RGBA (lit or dimmed); a drum's ten cells
// through its mask, and an icon's or a static image's picture, with every
// pixel they leave out (masked, or black under transparency) as four zero
// bytes, the others opaque. Only for one bitmap source whose bitmaps never
// change while the copies are used, as a host's module's.
class BitmapCopies {
  public:
    // Pixels of a picture, `width` x `height` a cell, `cells` cells one under
    // the other; a pixel with a zero alpha byte is not drawn.
    struct Picture {
        int width = 0, height = 0, cells = 0;
        std::vector<uint8_t> rgba;
        // For each row of every cell, the pixels from `first` up to `last` hold
        // every drawn one; `solid` when all of them are drawn.
        struct Row {
            int first = 0, last = 0;
            bool solid = false;
        };
        std::vector<Row> rows;
        // The sizes of the bitmap and of its mask (if any) it was converted
        // from: other sizes convert it again.
        std::array<int, 4> sizes = {};
    };
    const std::vector<uint8_t>& face(int id, const Bitmap& face, bool dimmed);
    // The strip's ten cells, each min(strip width, mask width) x
    // min(strip height / 10, mask height), through the mask.
    const Picture& drum(int id, const Bitmap& strip, const Bitmap& mask, bool dimmed, bool transparent);
    const Picture& picture(int id, const Bitmap& bitmap, bool dimmed, bool transparent);

  private:
    using Key = std::tuple<int, bool, bool>;
    std::map<std::pair<int, bool>, std::vector<uint8_t>> faces_;
    std::map<Key, Picture> drums_, pictures_;
};

struct RenderOptions {
    bool night = false; // dim every item not flagged IMAGE_USE_BRIGHT
    // One font for every character. Empty: the stand-in faces, digits and signs
    // from default_font_path() and letters from default_letter_font_path(),
    // both drawn at kStandInWidth of their natural width.
    std::string font_path;
    // With font_path: the letters (A to Z, a to z) from this face where it has
    // them; empty: from font_path too.
    std::string letter_font_path;
    RenderCache* cache   = nullptr; // none: every call reads the font afresh
    BitmapCopies* copies = nullptr; // none: bitmaps are converted as they are drawn
    // When set, receives the source of each text too wide for its box.
    std::vector<std::string>* unfit = nullptr;
};

// The panel's own font is narrow; the stand-in faces are drawn condensed to
// its proportions, so that every text a gauge writes at its character count
// fits its box. The same for every text: a longer text does not fit.
constexpr double kStandInWidth = 0.6;

// Draws the items in order onto a canvas the size of the first item's bitmap (the
// face), starting from opaque black. Returns false with a message naming the bitmap
// id when a bitmap is missing, or naming the file when a font cannot be read or is
// malformed; `out` is left untouched then. A text wider than its box starts at the
// box's left edge, is cut at its right edge, and a magenta band runs down that edge.
bool render_items(const std::vector<DrawItem>& items, BitmapSource& bitmaps, const RenderOptions& options,
                  Image& out, std::string& error);

// The size of the face the items are drawn on (their first item's bitmap); false with
// render_items's message when there is none.
bool face_size(const std::vector<DrawItem>& items, BitmapSource& bitmaps, int& width, int& height,
               std::string& error);

// Draws the items as render_items does, straight into the face-sized region of `canvas`
// whose top-left corner is (x, y), clipped to the canvas; the rest of the canvas stays as
// it is. On an error the region may be partly drawn.
bool render_items_into(const std::vector<DrawItem>& items, BitmapSource& bitmaps,
                       const RenderOptions& options, Image& canvas, int x, int y, std::string& error);

// Draws the items as render_items_into does at (x, y), but only inside `rect`
// of the face: the pixels there come out as a whole drawing gives them, and the
// rest of the canvas stays as it is.
bool render_items_in_rect(const std::vector<DrawItem>& items, BitmapSource& bitmaps,
                          const RenderOptions& options, Image& canvas, int x, int y, PixelRect rect,
                          std::string& error);

// The stand-in faces, DSEG7 Classic Bold (seven segments: digits keep the LCD
// look) and DSEG14 Classic Bold (fourteen segments: letters read as letters),
// from the fonts folder the build and the package put beside the program.
std::string default_font_path();
std::string default_letter_font_path();
// Empty when one folder holds both stand-in faces; else why not, naming every
// folder looked in.
std::string missing_default_fonts();

} // namespace sim
