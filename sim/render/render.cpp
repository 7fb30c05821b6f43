#include "sim/render/render.h"

#include "host/panels.h"
#include "sim/render/renderer.h"

#include <string.h>

#include <algorithm>
#include <cmath>

namespace sim {

RenderCache::RenderCache() : store_(std::make_unique<Store>()) {}
RenderCache::~RenderCache() = default;
// Draws the items over the region of the canvas that the face covers, which
// starts opaque black. A face drawn at the origin covers the region whole and,
// over black, gives the same pixels with or without transparency, so the
// region is then not filled first.
bool Renderer::draw_all(const std::vector<DrawItem>& items, const Bitmap& face) {
    const DrawItem& first = items.front();
    size_t next           = 0;
    if (first.kind == DrawItem::Kind::StaticImage && first.x == 0 && first.y == 0 &&
        !(first.flags & IMAGE_HIDDEN)) {
        dimmed_      = options_.night && !(first.flags & IMAGE_USE_BRIGHT);
        transparent_ = false;
        if (options_.copies != nullptr)
            copy_pixels(options_.copies->face(first.bitmap_id, face, dimmed_), face.width, face.height);
        else
            copy_region(face, 0, 0, face.width, face.height, 0, 0, nullptr);
        next = 1;
    } else {
        for (long long y = clip_.y0; y < clip_.y1 && !clip_.empty(); ++y)
            fill_row(pixel(canvas_, clip_.x0, y), size_t(clip_.width()), Rgb{});
    }
    for (; next < items.size(); ++next)
        if (!draw(items[next])) return false;
    return true;
}

bool Renderer::draw(const DrawItem& item) {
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

// Why the bitmap looked up as `id` cannot be drawn from; null.
const Bitmap* Renderer::refuse(int id, const Bitmap* b, const std::string& role) {
    if (b == nullptr)
        error_ = "bitmap " + std::to_string(id) + " (" + role + ") is missing";
    else
        error_ = "bitmap " + std::to_string(id) + " (" + role + ") has " + std::to_string(b->rgb.size()) +
                 " bytes for " + std::to_string(b->width) + "x" + std::to_string(b->height) + " pixels";
    return nullptr;
}

// Copies the w x h region of `source` starting at (sx, sy) to the canvas at (x, y).
// With a mask (same size as the region, top-left aligned) only pixels where the
// mask is not black are drawn.
void Renderer::copy_region(const Bitmap& source, int sx, int sy, int w, int h, int face_x, int face_y,
                           const Bitmap* mask) {
    long long x = origin_x_ + face_x, y = origin_y_ + face_y;
    PixelRect target = intersect(clip_, {x, y, x + w, y + h});
    if (target.empty()) return;
    size_t n = size_t(target.x1 - target.x0);
    for (long long cy = target.y0; cy < target.y1; ++cy) {
        long long u = target.x0 - x, v = cy - y;
        copy_row(pixel(source, sx + u, sy + v), mask ? pixel(*mask, u, v) : nullptr,
                 pixel(canvas_, target.x0, cy), n);
    }
}

// Rows of a face already in canvas pixels, w x h, to the face's place inside the clip.
void Renderer::copy_pixels(const std::vector<uint8_t>& rgba, int w, int h) {
    PixelRect target = intersect(clip_, {origin_x_, origin_y_, origin_x_ + w, origin_y_ + h});
    if (target.empty()) return;
    size_t bytes = size_t(target.x1 - target.x0) * 4;
    for (long long y = target.y0; y < target.y1; ++y) {
        size_t from = (size_t(y - origin_y_) * size_t(w) + size_t(target.x0 - origin_x_)) * 4;
        memcpy(pixel(canvas_, target.x0, y), rgba.data() + from, bytes);
    }
}

// The drawn pixels of one cell of a picture to (face_x, face_y) of the face,
// inside the clip: a row's drawn span copied whole where it is solid.
void Renderer::copy_drawn(const BitmapCopies::Picture& picture, int cell, int face_x, int face_y) {
    long long x = origin_x_ + face_x, y = origin_y_ + face_y;
    PixelRect target = intersect(clip_, {x, y, x + picture.width, y + picture.height});
    if (target.empty() || cell < 0 || cell >= picture.cells) return;
    for (long long cy = target.y0; cy < target.y1; ++cy) {
        size_t row                             = size_t(cell) * size_t(picture.height) + size_t(cy - y);
        const BitmapCopies::Picture::Row& span = picture.rows[row];
        long long from                         = std::max<long long>(span.first, target.x0 - x);
        long long to                           = std::min<long long>(span.last, target.x1 - x);
        if (from >= to) continue;
        const uint8_t* s = picture.rgba.data() + (row * size_t(picture.width) + size_t(from)) * 4;
        uint8_t* d       = pixel(canvas_, x + from, cy);
        if (span.solid)
            memcpy(d, s, size_t(to - from) * 4);
        else
            copy_row_drawn(s, d, size_t(to - from));
    }
}

// One row of copy_region: n pixels from s (through the mask row m, if any) to d.
void Renderer::copy_row(const uint8_t* s, const uint8_t* m, uint8_t* d, size_t n) {
    if (m == nullptr && !transparent_ && !dimmed_) {
        copy_row_opaque(s, d, n);
        return;
    }
    copy_row_masked(s, m, d, n, transparent_, dimmed_);
}

bool Renderer::draw_static(const DrawItem& item) {
    const Bitmap* b = fetch(item.bitmap_id, "static image");
    if (!b) return false;
    draw_picture(item.bitmap_id, *b, item);
    return true;
}

// A static image's or an icon's bitmap at the item's place, from its copy when
// there are copies.
void Renderer::draw_picture(int id, const Bitmap& b, const DrawItem& item) {
    if (options_.copies == nullptr) {
        copy_region(b, 0, 0, b.width, b.height, item.x, item.y, nullptr);
        return;
    }
    copy_drawn(options_.copies->picture(id, b, dimmed_, transparent_), 0, item.x, item.y);
}

bool Renderer::draw_drum(const DrawItem& item) {
    const Bitmap* strip = fetch(item.bitmap_id, "drum strip");
    if (!strip) return false;
    int mask_id = 0;
    if (!offset_id(item.bitmap_id, 1, mask_id)) {
        error_ = "drum strip " + std::to_string(item.bitmap_id) + " has no mask id after it";
        return false;
    }
    const Bitmap* mask =
        fetch_for(mask_id, [&] { return "mask of drum strip " + std::to_string(item.bitmap_id); });
    if (!mask) return false;
    // Clamp before rounding so that infinities never reach the integer conversion.
    double v = std::isnan(item.value) ? 0.0 : std::min(double(kDrumCells - 1), std::max(0.0, item.value));
    int cell = int(std::lround(v));
    if (options_.copies != nullptr) {
        copy_drawn(options_.copies->drum(item.bitmap_id, *strip, *mask, dimmed_, transparent_), cell, item.x,
                   item.y);
        return true;
    }
    DrumCell c = drum_cell(*strip, *mask);
    copy_region(*strip, 0, cell * c.stride, c.width, c.height, item.x, item.y, mask);
    return true;
}

bool Renderer::draw_icon(const DrawItem& item) {
    if (item.picture < 0) return true;
    int id = 0;
    if (!offset_id(item.bitmap_id, item.picture, id)) {
        error_ = "icon " + std::to_string(item.bitmap_id) + " picture " + std::to_string(item.picture) +
                 " has no bitmap id";
        return false;
    }
    const Bitmap* b = fetch_for(id, [&] {
        return "picture " + std::to_string(item.picture) + " of icon " + std::to_string(item.bitmap_id);
    });
    if (!b) return false;
    draw_picture(id, *b, item);
    return true;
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
                      Image& canvas, int x, int y, PixelRect within, std::string& error) {
    if (!consistent(canvas)) {
        error = "the canvas's pixels do not match its size";
        return false;
    }
    int width = 0, height = 0;
    if (!face_size(items, bitmaps, width, height, error)) return false;
    Renderer renderer(bitmaps, options, canvas, error);
    const Bitmap* face = renderer.fetch(items.front().bitmap_id, "face");
    PixelRect region   = intersect(within, {0, 0, width, height});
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
    return draw_into(items, bitmaps, options, canvas, x, y, rect, error);
}

} // namespace sim
