// Faults that the fuzzer and the soak found in the stand-in host, each kept
// as the smallest run that showed it.
#include "support/host_fixture.h"
#include "sim/render/host_render.h"

#include <fstream>

namespace {

using avistack_test::HostTest;

using FoundFaults = HostTest;

// A render before the first update drew nothing and failed with "no items to
// draw"; the faces need no callback and are drawn as loaded.
TEST_F(FoundFaults, RenderBeforeTheFirstUpdateDrawsTheFaces) {
    for (const std::string& name : host->gauge_names())
        place({name.c_str()});
    std::string error;
    ASSERT_TRUE(host->load(error)) << error;
    sim::Image image;
    ASSERT_TRUE(sim::HostRenderer(*host).render_all(image, error)) << error;
    for (size_t i = 0; i < host->placement_count(); ++i) {
        std::vector<sim::DrawItem> items = host->draw_items(static_cast<int>(i));
        ASSERT_EQ(items.size(), 1u) << host->placement(i).name << ": the face alone";
        EXPECT_EQ(items[0].kind, sim::DrawItem::Kind::StaticImage);
    }
    update(1);
    EXPECT_TRUE(sim::HostRenderer(*host).render_all(image, error)) << error;
}

} // namespace
