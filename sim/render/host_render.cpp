#include "sim/render/host_render.h"

#include <algorithm>
#include <cstring>

namespace sim {

HostRenderer::HostRenderer(Host& host) : host_(host) {}

bool HostRenderer::render_placement(int placement, Image& out, std::string& error) {
    if (placement < 0 || static_cast<size_t>(placement) >= host_.placement_count()) {
        error = "no such placement";
        return false;
    }
    std::vector<std::string> unfit;
    bool drawn = render_items(host_.draw_items(placement), host_.module(), options(unfit), out, error);
    report_unfit(unfit);
    return drawn;
}

RenderOptions HostRenderer::options(std::vector<std::string>& unfit) {
    RenderOptions options;
    options.night     = host_.night();
    options.font_path = font_path_;
    options.cache     = &cache_;
    options.unfit     = &unfit;
    return options;
}

void HostRenderer::report_unfit(const std::vector<std::string>& unfit) {
    for (const std::string& source : unfit)
        if (unfit_.insert(source).second && warnings_ != nullptr)
            *warnings_ << "avistack-sim: warning: the text of " << source
                       << " is wider than its box; it is cut at the box's right edge\n";
}

// Fills a rectangle of the canvas (inside it) with one colour.
static void fill(Image& image, int x, int y, int w, int h, const uint8_t rgba[4]) {
    for (int row = y; row < y + h; ++row) {
        uint8_t* p = &image.rgba[(size_t(row) * size_t(image.width) + size_t(x)) * 4];
        for (int i = 0; i < w; ++i, p += 4)
            std::memcpy(p, rgba, 4);
    }
}

bool HostRenderer::render_all(Image& out, std::string& error) {
    // Placements stacked top to bottom with a gap, on a dark panel. Each is drawn
    // straight into its place, and only the panel around the faces is filled.
    const int gap          = 8;
    const uint8_t panel[4] = {40, 40, 40, 255};
    std::vector<std::vector<DrawItem>> items(host_.placement_count());
    std::vector<std::pair<int, int>> sizes(host_.placement_count());
    long long width = 0, height = 0;
    for (size_t i = 0; i < host_.placement_count(); ++i) {
        items[i] = host_.draw_items(static_cast<int>(i));
        if (!face_size(items[i], host_.module(), sizes[i].first, sizes[i].second, error)) return false;
        width = std::max<long long>(width, sizes[i].first);
        height += sizes[i].second + (i > 0 ? gap : 0);
    }
    // Checked before the frame is allocated: many placements make a tall picture.
    if (!image_size_allowed(width, height, error)) return false;
    out.width  = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.rgba.resize(size_t(width) * size_t(height) * 4);
    std::vector<std::string> unfit;
    RenderOptions options = this->options(unfit);
    int y                 = 0;
    for (size_t i = 0; i < host_.placement_count(); ++i) {
        if (i > 0) fill(out, 0, y - gap, out.width, gap, panel);
        fill(out, sizes[i].first, y, out.width - sizes[i].first, sizes[i].second, panel);
        bool drawn = render_items_into(items[i], host_.module(), options, out, 0, y, error);
        report_unfit(unfit);
        unfit.clear();
        if (!drawn) return false;
        y += sizes[i].second + gap;
    }
    return true;
}

} // namespace sim
