// What the host core hands the renderer: the bitmaps it loaded from the
// module, and one draw item for each element it would draw. The host core
// describes; the render layer draws.
#pragma once

#include <stdint.h>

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

} // namespace sim
