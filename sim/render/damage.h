// Where two pictures of a face differ: found from the items they are drawn
// from, so that only those rectangles are drawn again, or from their pixels.
#pragma once

#include "sim/host/draw_items.h"
#include "sim/render/pixel_rect.h"

#include <vector>

namespace sim {

// Whether two item lists draw the same picture: every field equal, values
// compared bit for bit (so that NaN equals NaN and -0 differs from 0).
bool same_draw_items(const std::vector<DrawItem>& a, const std::vector<DrawItem>& b);

// Where the picture of `after` can differ from that of `before`, both drawn on
// faces of the same size: for each item that differs, was added or went away,
// the rectangle it drew in and the one it draws in now, inside the face. Items
// are matched by their source; hidden ones cover nothing. False when the lists
// cannot be matched so (another face, duplicate sources, items reordered) or an
// item's bitmap is missing: the picture is then drawn whole.
bool changed_rects(const std::vector<DrawItem>& before, const std::vector<DrawItem>& after,
                   BitmapSource& bitmaps, std::vector<PixelRect>& rects);

// The smallest rectangle that holds every pixel where two pictures of the same
// size differ; empty when none does.
PixelRect differing_rect(const Image& a, const Image& b);
// The same, looking only inside `within` (clipped to the pictures): where the
// caller knows the two agree outside it.
PixelRect differing_rect(const Image& a, const Image& b, const PixelRect& within);

// Copies the rectangle r (clipped to both) of src into dst, two pictures of the same size.
void copy_rect(Image& dst, const Image& src, const PixelRect& r);

} // namespace sim
