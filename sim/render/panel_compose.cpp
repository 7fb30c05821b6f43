/*
 * Turns a parsed panel window into a picture in three steps that share one index. place_window
 * fills a vector parallel to window.gauges with placement numbers, or -1 for a gauge the host does
 * not draw; lay_out_window pairs the two and works out pixel rectangles; compose_window paints the
 * background and blits the scaled pictures in that order. A ComposeCache slot goes by the same
 * index and holds a picture with the items, lighting and place it was made from, so an unchanged
 * gauge skips drawing and scaling. Placing comes first, since the layout reads the faces of what
 * was placed.
 */
#include "sim/render/panel_compose.h"

#include "sim/host/gauge_face.h"
#include "sim/render/damage.h"
#include "sim/render/pixels.h"

#include <algorithm>
#include <cmath>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace sim {

// The result lines up with window.gauges, so a gauge that is not drawn here still gets an entry.
// On a failure the entries made so far remain, and what was already placed is not taken back.
bool place_window(const PlaceGauge& place, const PanelWindow& window, std::vector<int>& placements,
                  std::string& error, const std::string& file_module,
                  const std::vector<std::string>& xml_gauge_dirs) {
    placements.clear();
    for (const PanelGauge& g : window.gauges) {
        std::string name = g.gauge, folder;
        if (!names_module(g.module, file_module)) {
            // Another module's name may still be a folder of XML gauges; such a gauge is asked for
            // as "module!gauge", one of this module by its bare name.
            if (!find_xml_gauge_folder(xml_gauge_dirs, g.module, folder)) {
                placements.push_back(-1);
                continue;
            }
            name = g.module + "!" + g.gauge;
        }
        std::string why;
        int placement = -1;
        if (!place(name, placement, why)) {
            error = "line " + std::to_string(g.line) + ": " + why;
            return false;
        }
        placements.push_back(placement);
    }
    return true;
}

bool place_window(Host& host, const PanelWindow& window, std::vector<int>& placements, std::string& error) {
    auto place = [&host](const std::string& gauge, int& placement, std::string& why) {
        if (!host.place(gauge, why)) return false;
        // The new placement is taken to be the host's last, so its number is the count less one:
        // the third gauge placed becomes 2.
        placement = static_cast<int>(host.placement_count()) - 1;
        return true;
    };
    return place_window(place, window, placements, error, "", host.xml_gauge_dirs());
}

// Rounds to the nearest pixel, halves away from zero: 5 units at scale 0.5 give 3, and -5 give -3.
static int scaled(double v, double scale) {
    return static_cast<int>(std::lround(v * scale));
}

std::vector<LaidOutGauge> lay_out_window(const Host& host, Module& module, const PanelWindow& window,
                                         const std::vector<int>& placements, double scale) {
    std::vector<PlacementFace> faces;
    for (size_t i = 0; i < host.placement_count(); ++i) {
        const Placement& p = host.placement(i);
        PlacementFace f;
        f.size_x      = static_cast<int>(p.gauge->size_x_mm);
        FaceSize face = face_size(module, *p.gauge);
        f.width       = face.width;
        f.height      = face.height;
        faces.push_back(f);
    }
    return lay_out_window(faces, window, placements, scale);
}

std::vector<LaidOutGauge> lay_out_window(const std::vector<PlacementFace>& faces, const PanelWindow& window,
                                         const std::vector<int>& placements, double scale) {
    std::vector<LaidOutGauge> out;
    for (size_t i = 0; i < window.gauges.size() && i < placements.size(); ++i) {
        const PanelGauge& g = window.gauges[i];
        LaidOutGauge l;
        l.placement = placements[i];
        l.label     = g.module + "!" + g.gauge;
        double w = g.width, h = g.height;
        if (l.placement >= 0 && size_t(l.placement) < faces.size()) {
            const PlacementFace& f = faces[size_t(l.placement)];
            // A width of 0 takes the gauge's default, and a height of 0 follows the face's
            // proportions from the width just settled: a default width of 80 with a face of 200 by
            // 100 pixels gives 80 by 40 units, and 160 by 80 pixels at scale 2.
            if (w <= 0) w = f.size_x;
            if (h <= 0 && f.width > 0) h = w * f.height / f.width;
        }
        // A gauge with no face to go by, such as another module's, becomes 100 by 50 units when
        // its line gives no size.
        if (w <= 0) w = 100;
        if (h <= 0) h = w / 2;
        l.x      = scaled(g.x, scale);
        l.y      = scaled(g.y, scale);
        // At least one pixel, so that a small scale does not leave an empty picture to scale into.
        l.width  = std::max(1, scaled(w, scale));
        l.height = std::max(1, scaled(h, scale));
        out.push_back(l);
    }
    return out;
}

static void outline(Image& image, int x0, int y0, int w, int h) {
    auto put = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
        uint8_t* p = &image.rgba[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
        p[0] = p[1] = p[2] = 150;
        p[3]               = 255;
    };
    for (int x = x0; x < x0 + w; ++x)
        put(x, y0), put(x, y0 + h - 1);
    for (int y = y0; y < y0 + h; ++y)
        put(x0, y), put(x0 + w - 1, y);
}

// A one-bitmap source for the label card of another module's gauge.
class CardSource : public BitmapSource {
  public:
    CardSource(int w, int h) {
        card_.width  = w;
        card_.height = h;
        card_.rgb.assign(size_t(w) * size_t(h) * 3, 30);
    }
    const Bitmap* bitmap(int id) override { return id == 1 ? &card_ : nullptr; }

  private:
    Bitmap card_;
};

constexpr uint8_t kPanelBackground[4] = {24, 24, 26, 255};

// The label counts as well as the placement: other modules' gauges share -1, and the name is what
// their card shows.
static bool same_place(const LaidOutGauge& a, const LaidOutGauge& b) {
    return a.placement == b.placement && a.label == b.label && a.x == b.x && a.y == b.y &&
           a.width == b.width && a.height == b.height;
}

// Another module's gauge: its name on a dark card, in the panel's own font.
static bool draw_card(const LaidOutGauge& l, RenderCache& cache, Image& drawn, std::string& error) {
    CardSource card(l.width, l.height);
    DrawItem face;
    face.bitmap_id = 1;
    DrawItem label;
    label.kind        = DrawItem::Kind::String;
    label.text        = l.label;
    label.box_w       = l.width;
    label.box_h       = l.height;
    label.fg          = 0xB0B0B0;
    label.flags       = IMAGE_USE_TRANSPARENCY;
    // A third of the card's height, held to 8 to 24: a card 60 high gets 20, one 12 high gets 8.
    label.font_height = std::max(8, std::min(24, l.height / 3));
    RenderOptions options;
    options.cache = &cache;
    if (!render_items({face, label}, card, options, drawn, error)) return false;
    outline(drawn, 0, 0, drawn.width, drawn.height);
    return true;
}

bool compose_window(HostRenderer& renderer, const PanelWindow& window, const std::vector<int>& placements,
                    double scale, ComposeCache& cache, Image& out, std::string& error) {
    Host& host = renderer.host();
    // A side the window does not give counts as 1024 or 768 units, so 512 by 384 pixels at scale
    // 0.5.
    out.width  = std::max(1, scaled(window.width > 0 ? window.width : 1024, scale));
    out.height = std::max(1, scaled(window.height > 0 ? window.height : 768, scale));
    if (!image_size_allowed(out.width, out.height, error)) return false;
    // Every byte is filled: a reused image keeps its buffer.
    out.rgba.resize(size_t(out.width) * size_t(out.height) * 4);
    fill_rect(out, 0, 0, out.width, out.height, kPanelBackground);
    std::vector<LaidOutGauge> laid           = lay_out_window(host, host.module(), window, placements, scale);
    std::vector<ComposeCache::Gauge>& gauges = cache.gauges();
    gauges.resize(laid.size());
    for (size_t i = 0; i < laid.size(); ++i) {
        const LaidOutGauge& l  = laid[i];
        ComposeCache::Gauge& g = gauges[i];
        // An empty picture means the slot is new or its last drawing failed; a slot that now holds
        // a different gauge or rectangle fails same_place.
        bool placed            = !g.scaled.rgba.empty() && same_place(g.place, l);
        std::vector<DrawItem> items;
        if (l.placement >= 0) items = host.draw_items(l.placement);
        // A card depends on its place and label alone; a gauge drawn by the host also needs the
        // same lighting and items.
        if (placed && (l.placement < 0 || (g.night == host.night() && same_draw_items(g.items, items)))) {
            blit(out, g.scaled, l.x, l.y);
            continue;
        }
        // Forgotten first, so that a failed drawing is not taken for the picture;
        // its buffer is scaled into again.
        Image sized  = std::move(g.scaled);
        g.scaled     = Image();
        Image& drawn = cache.drawn();
        if (l.placement >= 0) {
            if (!renderer.render_placement(l.placement, drawn, error)) return false;
        } else if (!draw_card(l, cache.render_cache(), drawn, error)) {
            return false;
        }
        sized.width  = l.width;
        sized.height = l.height;
        sized.rgba.resize(size_t(l.width) * size_t(l.height) * 4); // every byte scaled into
        // A stride of 0 means tightly packed rows, and 4 is the number of channels. The picture is
        // stretched to the exact rectangle, whatever its proportions.
        stbir_resize_uint8(drawn.rgba.data(), drawn.width, drawn.height, 0, sized.rgba.data(), l.width,
                           l.height, 0, 4);
        // Stored together with the picture they produced; if one of them were left behind, the
        // next frame's comparison could keep a stale picture.
        g.place  = l;
        g.items  = std::move(items);
        g.night  = host.night();
        g.scaled = std::move(sized);
        ++cache.redrawn;
        blit(out, g.scaled, l.x, l.y);
    }
    return true;
}

bool compose_window(HostRenderer& renderer, const PanelWindow& window, const std::vector<int>& placements,
                    double scale, Image& out, std::string& error) {
    ComposeCache cache;
    return compose_window(renderer, window, placements, scale, cache, out, error);
}

} // namespace sim
