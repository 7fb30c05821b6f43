// Drawing what a host shows: one placement on its face, or every placement
// stacked top to bottom. The renderer keeps the font and the glyphs drawn
// from it from frame to frame, and takes day or night from the host. It keeps
// the last frame of each placement and of the stacked panel too, and redraws
// only the rectangles of the elements that changed since; day or night, the
// font, the placements or a face's size changing redraws the frame whole.
#pragma once

#include "sim/host/host.h"
#include "sim/render/render.h"

#include <iostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// A copy of a placement's frame that a caller keeps, which
// HostRenderer::update_copy brings up to date copying only what changed.
struct FrameCopy {
    Image image;
    // Which frame the copy holds, as update_copy numbered it; 0 for none. The
    // numbers are drawn from a random start, so that a copy one process made
    // is not taken for another's.
    unsigned long long version = 0;
};

// A number for a FrameCopy, never 0 and never the same twice in a process.
unsigned long long next_frame_copy_version();

class HostRenderer {
  public:
    explicit HostRenderer(Host& host);
    HostRenderer(const HostRenderer&)            = delete;
    HostRenderer& operator=(const HostRenderer&) = delete;

    // One font for every text; empty: the stand-in faces.
    void set_font_path(const std::string& path) { font_path_ = path; }
    // Where a text too wide for its box is reported, once per element (standard
    // error unless set; null: nowhere).
    void set_warnings(std::ostream* out) { warnings_ = out; }
    // The elements (by element_name) whose text has not fitted its box.
    const std::set<std::string>& unfit_texts() const { return unfit_; }
    const std::string& font_path() const { return font_path_; }
    Host& host() { return host_; }

    // The placement's frame, copied into out.
    bool render_placement(int placement, Image& out, std::string& error);
    // Brings copy up to the placement's frame. changed: the smallest rectangle
    // whose pixels changed in the copy (empty for none). resized: the copy
    // was made afresh, having held nothing of that size. Where the copy is the
    // one this renderer last brought up to date, only the rectangles redrawn
    // since are compared and copied; any other is compared whole.
    bool update_copy(int placement, FrameCopy& copy, PixelRect& changed, bool& resized, std::string& error);
    // Every placement stacked top to bottom, copied into out (whose pixels are
    // reused from frame to frame).
    bool render_all(Image& out, std::string& error);

    // The placement's kept frame brought up to date, valid until the next call
    // on this renderer; null with a message on an error.
    const Image* frame(int placement, std::string& error);
    // The kept stacked panel brought up to date, likewise.
    const Image* panel(std::string& error);
    // The rectangles (face pixels) that the last frame(placement) redrew: none
    // when nothing changed, the whole face when it was drawn whole.
    const std::vector<PixelRect>& redrawn(int placement) const;
    // The rectangles (panel pixels) that the last panel() redrew, likewise.
    const std::vector<PixelRect>& panel_redrawn() const { return panel_.redrawn; }
    // Forgets the kept frames: the next ones are drawn whole.
    void invalidate();
    // Off: every frame is drawn whole, as a reference for the kept ones.
    void set_incremental(bool on) { incremental_ = on; }

  private:
    // A frame as last drawn, and what it was drawn from.
    struct Kept {
        bool valid = false;
        bool night = false;
        std::string font_path;
        Image image;
    };
    struct KeptPlacement : Kept {
        std::vector<DrawItem> items;
        std::vector<PixelRect> redrawn;
        // What update_copy last brought up to date, and the hull of what was redrawn since.
        unsigned long long copied = 0;
        PixelRect since_copied;
    };
    struct KeptPanel : Kept {
        std::vector<std::vector<DrawItem>> items;
        std::vector<std::pair<int, int>> sizes;
        std::vector<PixelRect> redrawn;
    };

    RenderOptions options(std::vector<std::string>& unfit);
    void report_unfit(const std::vector<std::string>& unfit);
    bool current(const Kept& kept) const;
    // Brings the region of canvas at (x, y) from `kept` to `items`; false on an error.
    bool update_region(const std::vector<DrawItem>& kept, const std::vector<DrawItem>& items, bool whole,
                       Image& canvas, int x, int y, std::vector<PixelRect>& rects, std::string& error);
    bool draw_panel(std::string& error);

    Host& host_;
    std::string font_path_;
    RenderCache cache_;
    BitmapCopies copies_; // the host's module keeps its bitmaps for its life
    std::ostream* warnings_ = &std::cerr;
    std::set<std::string> unfit_;
    bool incremental_ = true;
    std::vector<KeptPlacement> placements_;
    KeptPanel panel_;
    std::vector<PixelRect> scratch_;
};

} // namespace sim
