// avistack_fuzz_panel: libFuzzer feeds bytes to the panel configuration
// reader, with ASan and UBSan watching. Every gauge it keeps lies within the
// limits that make layout arithmetic safe.
#include "sim/render/panel_config.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool within(int v, int low) {
    return v >= low && v <= sim::kMaxPanelUnits;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    sim::PanelConfig config = sim::parse_panel_config(text);
    bool ok                 = config.windows.size() <= sim::kMaxPanelWindows &&
              config.problems.size() <= sim::kMaxPanelProblems + 1;
    for (const sim::PanelWindow& w : config.windows) {
        ok = ok && w.gauges.size() <= sim::kMaxWindowGauges && within(w.width, 0) && within(w.height, 0);
        for (const sim::PanelGauge& g : w.gauges)
            ok = ok && within(g.x, -sim::kMaxPanelUnits) && within(g.y, -sim::kMaxPanelUnits) &&
                 within(g.width, 0) && within(g.height, 0);
    }
    if (!ok) {
        std::fprintf(stderr, "avistack_fuzz_panel: a window or gauge past the reader's limits\n");
        std::abort();
    }
    return 0;
}
