/*
 * Draws a host's placements, singly or stacked in one panel, keeping the last picture of each so
 * that a later call can redraw just what changed. frame and draw_panel fetch the current draw
 * items, compare sizes and settings with the kept state, and let update_region redraw either the
 * changed rectangles or the whole face. The kept items must match the kept pixels, so they are
 * replaced only after drawing succeeds, and a failed drawing leaves the picture marked not valid.
 * update_copy builds on frame to carry the changes into a caller's own copy.
 */
#include "sim/render/host_render.h"

#include "sim/render/damage.h"
#include "sim/render/pixel_rows.h"
#include "sim/render/pixels.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>

namespace sim {

// Zero is skipped because update_copy reads it as a copy with no version. Counting on from a
// random start makes it unlikely that a copy filled elsewhere carries a number this process also
// hands out.
unsigned long long next_frame_copy_version() {
    static std::atomic<unsigned long long> last{[] {
        std::random_device seed;
        unsigned long long start = (static_cast<unsigned long long>(seed()) << 32) ^ seed();
        // Where a system's random device is weak, the clock still tells processes apart.
        start ^= static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
        return start;
    }()};
    unsigned long long v = ++last;
    while (v == 0)
        v = ++last;
    return v;
}

HostRenderer::HostRenderer(Host& host) : host_(host) {}

RenderOptions HostRenderer::options(std::vector<std::string>& unfit) {
    RenderOptions options;
    options.night     = host_.night();
    options.font_path = font_path_;
    options.cache     = &cache_;
    options.copies    = &copies_;
    options.unfit     = &unfit;
    return options;
}

void HostRenderer::report_unfit(const std::vector<std::string>& unfit) {
    // Inserting first limits each source to one warning, and a source met while no warning stream
    // is set counts as already reported.
    for (const std::string& source : unfit)
        if (unfit_.insert(source).second && warnings_ != nullptr)
            *warnings_ << "avistack-sim: warning: the text of " << source
                       << " is wider than its box; it is cut at the box's right edge\n";
}

// Night mode and font path reach the drawing beside the items, so comparing items alone would miss
// a change in them.
bool HostRenderer::current(const Kept& kept) const {
    return incremental_ && kept.valid && kept.night == host_.night() && kept.font_path == font_path_;
}

// Only the flags are cleared; the images keep their buffers, and the next call draws them whole.
void HostRenderer::invalidate() {
    for (KeptPlacement& p : placements_)
        p.valid = false;
    panel_.valid = false;
}

// The rectangles in rects are relative to the face, while x and y place the face on the canvas.
// When changed_rects returns false the face is drawn in full, as for whole. If drawing fails part
// way, rects still covers what may have been touched, which frame relies on.
bool HostRenderer::update_region(const std::vector<DrawItem>& kept, const std::vector<DrawItem>& items,
                                 bool whole, Image& canvas, int x, int y, std::vector<PixelRect>& rects,
                                 std::string& error) {
    std::vector<std::string> unfit;
    RenderOptions options = this->options(unfit);
    bool drawn            = true;
    if (!whole && changed_rects(kept, items, host_.module(), rects)) {
        for (const PixelRect& r : rects)
            if (drawn) drawn = render_items_in_rect(items, host_.module(), options, canvas, x, y, r, error);
    } else {
        int w = 0, h = 0;
        drawn = face_size(items, host_.module(), w, h, error) &&
                render_items_into(items, host_.module(), options, canvas, x, y, error);
        rects.assign(1, PixelRect{0, 0, w, h});
    }
    report_unfit(unfit);
    return drawn;
}

// The returned pointer is to the kept image itself, which the next call for this placement may
// draw over.
const Image* HostRenderer::frame(int placement, std::string& error) {
    if (placement < 0 || static_cast<size_t>(placement) >= host_.placement_count()) {
        error = "no such placement";
        return nullptr;
    }
    if (placements_.size() < host_.placement_count()) placements_.resize(host_.placement_count());
    KeptPlacement& kept         = placements_[static_cast<size_t>(placement)];
    std::vector<DrawItem> items = host_.draw_items(placement);
    int w = 0, h = 0;
    if (!face_size(items, host_.module(), w, h, error)) {
        kept.valid = false;
        return nullptr;
    }
    bool whole = !current(kept) || w != kept.image.width || h != kept.image.height;
    if (whole) {
        kept.image.width  = w;
        kept.image.height = h;
        // Four bytes a pixel, so 200 by 50 takes 40000; widening before the multiplication keeps
        // large sizes from overflowing int.
        kept.image.rgba.resize(size_t(w) * size_t(h) * 4);
    }
    // Until it is drawn through, the kept frame is no frame of anything.
    kept.valid = false;
    bool drawn = update_region(kept.items, items, whole, kept.image, 0, 0, kept.redrawn, error);
    // Counted even when drawing failed part way: those pixels changed too.
    for (const PixelRect& r : kept.redrawn)
        kept.since_copied = hull(kept.since_copied, r);
    if (!drawn) return nullptr;
    kept.items     = std::move(items);
    kept.night     = host_.night();
    kept.font_path = font_path_;
    kept.valid     = true;
    return &kept.image;
}

const std::vector<PixelRect>& HostRenderer::redrawn(int placement) const {
    static const std::vector<PixelRect> none;
    if (placement < 0 || static_cast<size_t>(placement) >= placements_.size()) return none;
    return placements_[static_cast<size_t>(placement)].redrawn;
}

bool HostRenderer::render_placement(int placement, Image& out, std::string& error) {
    const Image* image = frame(placement, error);
    if (image == nullptr) return false;
    out = *image;
    return true;
}

bool HostRenderer::update_copy(int placement, FrameCopy& copy, PixelRect& changed, bool& resized,
                               std::string& error) {
    const Image* now = frame(placement, error);
    if (now == nullptr) return false;
    KeptPlacement& kept = placements_[static_cast<size_t>(placement)];
    resized             = copy.image.width != now->width || copy.image.height != now->height ||
              copy.image.rgba.size() != now->rgba.size();
    if (resized) {
        copy.image = *now;
        changed    = bounds(*now);
    } else {
        // Equal versions mean this copy was the last one filled from this placement, so it can
        // differ only inside since_copied. With two copies taking turns, A gets 101 and B 102;
        // when A returns, kept.copied is 102 and A is compared in full.
        const PixelRect look =
            copy.version != 0 && copy.version == kept.copied ? kept.since_copied : bounds(*now);
        changed = differing_rect(copy.image, *now, look);
        copy_rect(copy.image, *now, changed);
    }
    copy.version = kept.copied = next_frame_copy_version();
    kept.since_copied          = {};
    return true;
}

bool HostRenderer::draw_panel(std::string& error) {
    // Placements stacked top to bottom with a gap, on a dark panel. Each is drawn
    // straight into its place, and only the panel around the faces is filled.
    const int gap          = 8;
    const uint8_t panel[4] = {40, 40, 40, 255};
    KeptPanel& kept        = panel_;
    std::vector<std::vector<DrawItem>> items(host_.placement_count());
    std::vector<std::pair<int, int>> sizes(host_.placement_count());
    long long width = 0, height = 0;
    // Faces of 200 by 50 and 120 by 30 make a panel 200 wide and 50 + 8 + 30 = 88 high; the second
    // starts at y 58, with rows 50 to 57 and the 80 columns to its right filled.
    for (size_t i = 0; i < host_.placement_count(); ++i) {
        items[i] = host_.draw_items(static_cast<int>(i));
        if (!face_size(items[i], host_.module(), sizes[i].first, sizes[i].second, error)) return false;
        width = std::max<long long>(width, sizes[i].first);
        height += sizes[i].second + (i > 0 ? gap : 0);
    }
    // Checked before the frame is allocated: many placements make a tall picture.
    if (!image_size_allowed(width, height, error)) return false;
    // The same layout: each placement's region is brought up to date in place.
    bool whole = !current(kept) || sizes != kept.sizes;
    if (whole) {
        kept.image.width  = static_cast<int>(width);
        kept.image.height = static_cast<int>(height);
        kept.image.rgba.resize(size_t(width) * size_t(height) * 4);
        // The empty lists just give each index a place, since update_region does not compare them
        // when whole is set. Otherwise the sizes matched, so kept.items already has an entry per
        // placement.
        kept.items.assign(items.size(), {});
    }
    kept.redrawn.clear();
    int y = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (whole) {
            if (i > 0) fill_rect(kept.image, 0, y - gap, kept.image.width, gap, panel);
            fill_rect(kept.image, sizes[i].first, y, kept.image.width - sizes[i].first, sizes[i].second,
                      panel);
        }
        if (!update_region(kept.items[i], items[i], whole, kept.image, 0, y, scratch_, error)) return false;
        for (PixelRect r : scratch_) {
            r.y0 += y;
            r.y1 += y;
            kept.redrawn.push_back(r);
        }
        y += sizes[i].second + gap;
    }
    kept.items = std::move(items);
    kept.sizes = std::move(sizes);
    return true;
}

// draw_panel may stop half way with some regions already redrawn but the old items still kept;
// marking the panel not valid here makes the next call draw it whole.
const Image* HostRenderer::panel(std::string& error) {
    bool drawn       = draw_panel(error);
    panel_.valid     = drawn;
    panel_.night     = host_.night();
    panel_.font_path = font_path_;
    return drawn ? &panel_.image : nullptr;
}

bool HostRenderer::render_all(Image& out, std::string& error) {
    const Image* image = panel(error);
    if (image == nullptr) return false;
    out = *image;
    return true;
}

} // namespace sim
