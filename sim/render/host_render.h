// Drawing what a host shows: one placement on its face, or every placement
// stacked top to bottom. The renderer keeps the font and the glyphs drawn
// from it from frame to frame, and takes day or night from the host.
#pragma once

#include "sim/host/host.h"
#include "sim/render/render.h"

#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace sim {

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

    bool render_placement(int placement, Image& out, std::string& error);
    // Every placement stacked top to bottom, drawn into out (whose pixels are
    // reused from frame to frame); on an error out may be partly drawn.
    bool render_all(Image& out, std::string& error);

  private:
    RenderOptions options(std::vector<std::string>& unfit);
    void report_unfit(const std::vector<std::string>& unfit);

    Host& host_;
    std::string font_path_;
    RenderCache cache_;
    std::ostream* warnings_ = &std::cerr;
    std::set<std::string> unfit_;
};

} // namespace sim
