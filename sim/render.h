// The host's renderer: draws one gauge's element list, already turned into
// draw items by the host, onto an RGBA canvas (sim/png.h writes canvases as PNG).
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// A bitmap as the host loaded it: top-down rows, 3 bytes (R, G, B) a pixel.
struct Bitmap {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// A canvas: top-down rows, 4 bytes (R, G, B, A) a pixel.
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// Where bitmaps come from (the host's loader implements it): null when missing.
class BitmapSource {
  public:
    virtual ~BitmapSource()              = default;
    virtual const Bitmap* bitmap(int id) = 0;
};

struct DrawItem {
    enum class Kind { StaticImage, Drum, Icon, String } kind = Kind::StaticImage;
    // Static image: the bitmap; drum: the strip (its mask is id + 1); icon: the first picture.
    int bitmap_id = -1;
    int x = 0, y = 0; // face pixels
    // Image flags as the element carries them (IMAGE_USE_TRANSPARENCY, IMAGE_USE_ERASE,
    // IMAGE_USE_BRIGHT; an item still carrying IMAGE_HIDDEN is not drawn).
    uint32_t flags = 0;
    // Drum: the digit the callback returned; the cell shown is the value rounded to the
    // nearest integer and clamped to 0..9, NaN showing cell 0.
    double value = 0.0;
    // Icon: the picture index the host resolved (0..N-1); bitmap_id + picture is drawn,
    // and a negative index draws nothing.
    int picture = -1;
    // Strings: the text in a box of box_w x box_h at (x, y); colours are 0x00BBGGRR.
    std::string text;
    int box_w = 0, box_h = 0;
    uint32_t fg = 0, bg = 0, highlight = 0;
    int font_height = 0; // pixel height of the glyphs
    // Inclusive, 0-based character ranges drawn in the highlight colour.
    std::vector<std::pair<int, int>> highlighted;
    // Who drew the item, for messages (the host names the gauge and the element).
    std::string source;
};

// Whether two item lists draw the same picture: every field equal, values
// compared bit for bit (so that NaN equals NaN and -0 differs from 0).
bool same_draw_items(const std::vector<DrawItem>& a, const std::vector<DrawItem>& b);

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

struct RenderOptions {
    bool night = false; // dim every item not flagged IMAGE_USE_BRIGHT
    // One font for every character. Empty: the stand-in faces, digits and signs
    // from default_font_path() and letters from default_letter_font_path(),
    // both drawn at kStandInWidth of their natural width.
    std::string font_path;
    // With font_path: the letters (A to Z, a to z) from this face where it has
    // them; empty: from font_path too.
    std::string letter_font_path;
    RenderCache* cache = nullptr; // none: every call reads the font afresh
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

// Pastes `src` into `dst` with its top-left corner at (x, y), clipped to `dst`.
// Opaque source pixels replace what is there, fully transparent ones leave it, and
// partly transparent ones are composited over it.
void blit(Image& dst, const Image& src, int x, int y);

// The stand-in faces, DSEG7 Classic Bold (seven segments: digits keep the LCD
// look) and DSEG14 Classic Bold (fourteen segments: letters read as letters),
// from the fonts folder the build and the package put beside the program.
std::string default_font_path();
std::string default_letter_font_path();

} // namespace sim
