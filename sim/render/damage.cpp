/*
 * Works out which rectangles of a gauge face must be redrawn or copied between two frames. One way
 * compares the draw items: changed_rects pairs old and new items by source, skips pairs that draw
 * alike and collects the areas of the rest, returning false when the pairing cannot be relied on.
 * The other way compares pixels: differing_rect finds the box around the differences and copy_rect
 * carries such a box from one image to another. Rectangles are clipped to the face or image before
 * use, and their right and bottom edges are exclusive.
 */
#include "sim/render/damage.h"

#include "host/panels.h"
#include "sim/render/renderer.h"

#include <string.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace sim {

// A bitmap whose pixels match its size, or null.
static const Bitmap* usable(BitmapSource& bitmaps, int id) {
    // The size test lets later code trust width and height: a 10x4 bitmap must hold 10 * 4 * 3 =
    // 120 bytes.
    const Bitmap* b = bitmaps.bitmap(id);
    if (b == nullptr || b->width < 0 || b->height < 0 ||
        b->rgb.size() != size_t(b->width) * size_t(b->height) * 3)
        return nullptr;
    return b;
}

// Where an item draws on a face of that size, as Renderer::draw does; false when
// a bitmap it needs is missing.
static bool item_rect(const DrawItem& item, BitmapSource& bitmaps, PixelRect face, PixelRect& out) {
    out = {};
    // Hidden items succeed with an empty rectangle, before any bitmap is looked up, so a missing
    // bitmap does not matter for them.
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
        // The strip stacks ten digit cells, and only the area that both a cell and the mask cover
        // is drawn. A strip 200 high has cells of 20; with a mask 18 high the item covers 18 rows.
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
    // The sums are made in long long, so an item placed near the int limit does not overflow
    // before it is clipped.
    out = intersect(face, {item.x, item.y, (long long)item.x + w, (long long)item.y + h});
    return true;
}

// Adds the part of r inside the face, unless an equal rectangle is there already.
static void add_rect(std::vector<PixelRect>& rects, PixelRect r) {
    if (r.empty()) return;
    for (const PixelRect& q : rects)
        if (q.x0 == r.x0 && q.y0 == r.y0 && q.x1 == r.x1 && q.y1 == r.y1) return;
    rects.push_back(r);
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
    PixelRect bounds = {0, 0, face->width, face->height};
    // Each item of `after` with its match in `before` (or none), by source.
    std::map<std::string, size_t> old_index;
    // A source that occurs twice would make the pairing ambiguous, so emplace refusing it ends the
    // attempt.
    for (size_t i = 0; i < before.size(); ++i)
        if (!old_index.emplace(before[i].source, i).second) return false;
    std::vector<bool> matched(before.size(), false);
    size_t last = 0;
    bool any    = false;
    std::set<std::string> seen;
    for (const DrawItem& item : after) {
        // The order test below would catch a repeated source that exists in before, but not one
        // that is new in after, so repeats are tracked separately.
        if (!seen.insert(item.source).second) return false;
        PixelRect now;
        // The rectangle is worked out even for items that turn out unchanged, so a missing bitmap
        // is noticed for those too.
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
        // Order is checked before equality on purpose: for A, B, C becoming A, C, B no item
        // differs in itself, yet B comes with index 1 after C with index 2, and what overlaps what
        // has changed.
        if (same_item(before[found->second], item)) continue;
        PixelRect was;
        if (!item_rect(before[found->second], bitmaps, bounds, was)) return false;
        add_rect(rects, hull(was, now));
    }
    // What is left unmatched has gone from the face, and the area it covered must be drawn again
    // to show what lay beneath.
    for (size_t i = 0; i < before.size(); ++i) {
        if (matched[i]) continue;
        PixelRect was;
        if (!item_rect(before[i], bitmaps, bounds, was)) return false;
        add_rect(rects, was);
    }
    return true;
}

// Comparing with == would make a NaN value differ from itself, so an item holding one would be
// redrawn on each frame.
static bool same_bits(double a, double b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

// The source is not compared: it pairs items in changed_rects but does not affect the picture. A
// new field that affects drawing must be added here, or its changes will go unnoticed.
static bool same_item(const DrawItem& a, const DrawItem& b) {
    return a.kind == b.kind && a.bitmap_id == b.bitmap_id && a.x == b.x && a.y == b.y && a.flags == b.flags &&
           same_bits(a.value, b.value) && a.picture == b.picture && a.text == b.text && a.box_w == b.box_w &&
           a.box_h == b.box_h && a.fg == b.fg && a.bg == b.bg && a.highlight == b.highlight &&
           a.font_height == b.font_height && a.highlighted == b.highlighted;
}

bool same_draw_items(const std::vector<DrawItem>& a, const std::vector<DrawItem>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_item);
}

PixelRect differing_rect(const Image& a, const Image& b) {
    return differing_rect(a, b, bounds(a));
}

PixelRect differing_rect(const Image& a, const Image& b, const PixelRect& within) {
    PixelRect box;
    // Pictures of different sizes return the same starting box as equal ones, so callers must know
    // the sizes match.
    if (a.width != b.width || a.height != b.height || !consistent(a) || !consistent(b)) return box;
    const PixelRect look = intersect(within, bounds(a));
    if (look.empty()) return box;
    const size_t row = size_t(a.width) * 4, left0 = size_t(look.x0) * 4, bytes = size_t(look.width()) * 4;
    for (long long y = look.y0; y < look.y1; ++y) {
        const uint8_t* p = &a.rgba[size_t(y) * row + left0];
        const uint8_t* q = &b.rgba[size_t(y) * row + left0];
        if (memcmp(p, q, bytes) == 0) continue;
        // Neither scan needs a bound, because the memcmp above proved that some pixel in this row
        // differs. With look.x0 at 10 and differences from pixel 3 to pixel 7 of the row, the box
        // spans x 13 up to but not including 18.
        long long left = 0, right = look.width() - 1;
        while (memcmp(p + size_t(left) * 4, q + size_t(left) * 4, 4) == 0)
            ++left;
        while (memcmp(p + size_t(right) * 4, q + size_t(right) * 4, 4) == 0)
            --right;
        box = hull(box, {look.x0 + left, y, look.x0 + right + 1, y + 1});
    }
    return box;
}

void copy_rect(Image& dst, const Image& src, const PixelRect& r) {
    if (dst.width != src.width || dst.height != src.height || !consistent(dst) || !consistent(src)) return;
    const PixelRect c = intersect(r, bounds(src));
    if (c.empty()) return;
    const size_t row = size_t(src.width) * 4, bytes = size_t(c.width()) * 4;
    for (long long y = c.y0; y < c.y1; ++y) {
        // One offset serves both images because their widths, and so their row lengths, are equal.
        const size_t at = size_t(y) * row + size_t(c.x0) * 4;
        memcpy(&dst.rgba[at], &src.rgba[at], bytes);
    }
}

} // namespace sim
