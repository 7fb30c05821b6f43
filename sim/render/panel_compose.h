// Lays a window of a panel configuration out as the simulator would: this
// module's gauges drawn by the host and scaled to their place, the gauges of
// other modules as labelled outlines.
#pragma once

#include "sim/host/host.h"
#include "sim/render/host_render.h"
#include "sim/render/panel_config.h"

#include <functional>
#include <string>
#include <vector>

namespace sim {

// Places this module's gauges of the window on the host, in file order, and
// the XML gauges of the lines whose module part names a folder of XML gauges
// in the host's XML gauge folders; for each gauge of the window, the
// placement it became, or -1 for another module's gauge. An unknown gauge
// name is an error naming its line.
bool place_window(Host& host, const PanelWindow& window, std::vector<int>& placements, std::string& error);
// The same through a function that places one gauge and gives its placement.
// The gauges of this module are those of the lines naming it, or naming
// file_module (the module file's own name, for a renamed copy); a line whose
// module part names a folder in xml_gauge_dirs is placed as "folder!Gauge".
using PlaceGauge = std::function<bool(const std::string& gauge, int& placement, std::string& error)>;
bool place_window(const PlaceGauge& place, const PanelWindow& window, std::vector<int>& placements,
                  std::string& error, const std::string& file_module = "",
                  const std::vector<std::string>& xml_gauge_dirs = {});

// Where each gauge of the window lands, in pixels at the given scale of panel units.
struct LaidOutGauge {
    int placement = -1; // -1: another module's gauge
    std::string label;  // module!gauge
    int x = 0, y = 0, width = 0, height = 0;
};
std::vector<LaidOutGauge> lay_out_window(const Host& host, Module& module, const PanelWindow& window,
                                         const std::vector<int>& placements, double scale);
// What the layout takes of each placement: the gauge's default width in
// panel units and its face in pixels.
struct PlacementFace {
    int size_x = 0, width = 0, height = 0;
};
std::vector<LaidOutGauge> lay_out_window(const std::vector<PlacementFace>& faces, const PanelWindow& window,
                                         const std::vector<int>& placements, double scale);

// What compose_window keeps from frame to frame: each gauge's picture scaled to
// its place, with what it was drawn from, so that only the gauges whose items,
// lighting or place changed are drawn and scaled again. One cache serves one
// host and one window.
class ComposeCache {
  public:
    struct Gauge {
        LaidOutGauge place;
        std::vector<DrawItem> items; // this module's gauges: what the picture shows
        bool night = false;
        Image scaled;
    };
    std::vector<Gauge>& gauges() { return gauges_; }
    RenderCache& render_cache() { return render_cache_; }
    // Where a gauge is drawn before it is scaled, kept for its buffer.
    Image& drawn() { return drawn_; }
    // How many gauge pictures were drawn and scaled since the cache was made.
    size_t redrawn = 0;

  private:
    std::vector<Gauge> gauges_;
    RenderCache render_cache_; // the font of other modules' cards
    Image drawn_;
};

// Draws the window: the panel background, then each gauge scaled to its place.
bool compose_window(HostRenderer& renderer, const PanelWindow& window, const std::vector<int>& placements,
                    double scale, ComposeCache& cache, Image& out, std::string& error);
// The same with a cache of its own, for a single frame.
bool compose_window(HostRenderer& renderer, const PanelWindow& window, const std::vector<int>& placements,
                    double scale, Image& out, std::string& error);

} // namespace sim
