// Frames kept from one draw to the next: only the rectangles of the elements
// that changed are redrawn, and the result must be the very bytes a whole
// redraw gives, frame after frame.
#include "sim/check/soak.h"
#include "sim/check/watch.h"
#include "sim/host/tokens.h"
#include "sim/render/damage.h"
#include "sim/render/host_render.h"
#include "support/host_fixture.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace {

using avistack_test::HostTest;

class DirtyFrames : public HostTest {
  protected:
    void place_all() {
        for (const std::string& name : host->gauge_names()) {
            std::string error;
            ASSERT_TRUE(host->place(name, error)) << error;
        }
        std::string error;
        ASSERT_TRUE(host->load(error)) << error;
    }

    // The kept frames of `kept` against frames drawn whole by `whole`.
    void expect_same_frames(sim::HostRenderer& kept, sim::HostRenderer& whole, bool panel,
                            const std::string& when) {
        std::string error;
        for (size_t p = 0; p < host->placement_count(); ++p) {
            const sim::Image* a = kept.frame(static_cast<int>(p), error);
            ASSERT_NE(a, nullptr) << error;
            sim::Image b;
            ASSERT_TRUE(whole.render_placement(static_cast<int>(p), b, error)) << error;
            ASSERT_EQ(a->width, b.width) << when;
            ASSERT_EQ(a->height, b.height) << when;
            ASSERT_TRUE(a->rgba == b.rgba) << when << ": placement " << p;
        }
        if (!panel) return;
        const sim::Image* a = kept.panel(error);
        ASSERT_NE(a, nullptr) << error;
        sim::Image b;
        ASSERT_TRUE(whole.render_all(b, error)) << error;
        ASSERT_EQ(a->width, b.width) << when;
        ASSERT_TRUE(a->rgba == b.rgba) << when << ": the panel";
    }
};

// A long random run over every gauge: tokens (in range and hostile), panel and
// sim variables, failures, selections, day and night, clicks and updates. After
// each update or click every placement's kept frame (and every third time the
// kept panel) equals a whole redraw.
TEST_F(DirtyFrames, KeptFramesEqualWholeRedrawsOverARandomRun) {
    sim::ModuleWatch watch(*host);
    place_all();
    sim::HostRenderer kept(*host), whole(*host);
    kept.set_warnings(nullptr);
    whole.set_warnings(nullptr);
    whole.set_incremental(false);
    sim::SoakRandom rng(15);
    const std::vector<sim::TokenInfo>& tokens = sim::token_table();
    const double odd[] = {std::nan(""), std::numeric_limits<double>::infinity(), -0.0, 1e300, -1.0, 4.0};
    std::string error;
    size_t partial = 0, checks = 0;
    for (int step = 0; step < 600; ++step) {
        uint64_t r = rng.below(100);
        if (r < 30) {
            const sim::TokenInfo& t = tokens[rng.index(tokens.size())];
            if (t.kind == sim::TokenKind::Bcd)
                ASSERT_TRUE(host->set_token_word(t.id, uint32_t(rng.next()), error)) << error;
            else
                ASSERT_TRUE(host->set_token(
                    t.id, rng.percent(10) ? odd[rng.index(6)] : double(rng.below(400)), error))
                    << error;
        } else if (r < 45) {
            const std::vector<std::string>& names = watch.panel_variables();
            if (!names.empty())
                host->set_var(names[rng.index(names.size())],
                              rng.percent(10) ? odd[rng.index(6)] : double(rng.below(3)));
        } else if (r < 50) {
            const std::vector<std::string>& names = watch.sim_variables();
            if (!names.empty()) host->set_sim_var(names[rng.index(names.size())], double(rng.below(200)));
        } else if (r < 56) {
            std::set<int> keys;
            for (int key : watch.failure_keys())
                if (rng.percent(15)) keys.insert(key);
            host->set_failures(keys);
        } else if (r < 62) {
            const std::vector<int>& ids = watch.selections();
            host->set_selection(ids.empty() || rng.percent(30) ? 0 : ids[rng.index(ids.size())]);
        } else if (r < 66) {
            host->set_night(!host->night());
        } else if (r < 80) {
            int p                  = static_cast<int>(rng.index(host->placement_count()));
            const sim::Image* face = whole.frame(p, error);
            ASSERT_NE(face, nullptr) << error;
            int x = static_cast<int>(rng.below(uint64_t(face->width))),
                y = static_cast<int>(rng.below(uint64_t(face->height)));
            ASSERT_TRUE(host->click(p, x, y, static_cast<int>(rng.below(3)), error)) << error;
        } else {
            ASSERT_TRUE(host->update(error)) << error;
        }
        if (r >= 66) {
            ASSERT_NO_FATAL_FAILURE(
                expect_same_frames(kept, whole, checks++ % 3 == 0, "step " + std::to_string(step)));
            for (size_t p = 0; p < host->placement_count(); ++p) {
                const std::vector<sim::PixelRect>& rects = kept.redrawn(static_cast<int>(p));
                if (rects.size() != 1 || rects[0].x0 != 0 || rects[0].y0 != 0 ||
                    rects[0].width() * rects[0].height() < 10000)
                    ++partial;
            }
        }
    }
    // The run exercised the kept path, not only whole redraws.
    EXPECT_GT(partial, 600u);
}

// Nothing changed: nothing is redrawn. One text changed: only its box.
TEST_F(DirtyFrames, RedrawsOnlyWhatChanged) {
    place_all();
    for (const auto& name :
         {"SW_COM1_ON", "SW_NAV1_ON", "SW_COM2_ON", "SW_NAV2_ON", "SW_ADF_ON", "SW_DME_ON", "SW_XPNDR_ON"})
        var(name, 1);
    update(3);
    sim::HostRenderer renderer(*host);
    std::string error;
    for (size_t p = 0; p < host->placement_count(); ++p) {
        const sim::Image* first = renderer.frame(static_cast<int>(p), error);
        ASSERT_NE(first, nullptr) << error;
        ASSERT_EQ(renderer.redrawn(static_cast<int>(p)).size(), 1u);
        EXPECT_EQ(renderer.redrawn(static_cast<int>(p))[0].width(), first->width);
        ASSERT_NE(renderer.frame(static_cast<int>(p), error), nullptr) << error;
        EXPECT_TRUE(renderer.redrawn(static_cast<int>(p)).empty()) << "placement " << p;
    }
    // Day to night and back: drawn whole each time.
    host->set_night(true);
    ASSERT_NE(renderer.frame(0, error), nullptr) << error;
    EXPECT_EQ(renderer.redrawn(0).size(), 1u);
    host->set_night(false);
    ASSERT_NE(renderer.frame(0, error), nullptr) << error;
    const sim::Image* face = renderer.frame(0, error);
    ASSERT_NE(face, nullptr);
    EXPECT_TRUE(renderer.redrawn(0).empty());
    renderer.invalidate();
    ASSERT_NE(renderer.frame(0, error), nullptr) << error;
    ASSERT_EQ(renderer.redrawn(0).size(), 1u);
    EXPECT_EQ(renderer.redrawn(0)[0].height(), face->height);
}

// Copies a caller keeps of each placement's frame: after every change each
// copy equals the frame, and the rectangle said to have changed is exactly
// the one whose pixels did. One copy is brought up to date at every check
// (only what was redrawn since is looked at), one at every third (another
// copy was brought up to date in between, so it is compared whole), and one
// by a second renderer, whose numbers the first must not take for its own.
TEST_F(DirtyFrames, CopiesFollowTheFrameAndSayWhatChanged) {
    place_all();
    for (const auto& name :
         {"SW_COM1_ON", "SW_NAV1_ON", "SW_COM2_ON", "SW_NAV2_ON", "SW_ADF_ON", "SW_DME_ON", "SW_XPNDR_ON"})
        var(name, 1);
    sim::HostRenderer renderer(*host), other(*host);
    renderer.set_warnings(nullptr);
    other.set_warnings(nullptr);
    const size_t n = host->placement_count();
    std::vector<sim::FrameCopy> each(n), lagging(n), foreign(n);
    sim::SoakRandom rng(7);
    const std::vector<sim::TokenInfo>& tokens = sim::token_table();
    std::string error;
    size_t small = 0;
    for (int step = 0; step < 120; ++step) {
        const sim::TokenInfo& t = tokens[rng.index(tokens.size())];
        if (t.kind == sim::TokenKind::Bcd)
            ASSERT_TRUE(host->set_token_word(t.id, uint32_t(rng.next()), error)) << error;
        else
            ASSERT_TRUE(host->set_token(t.id, double(rng.below(400)), error)) << error;
        if (step % 40 == 39) host->set_night(!host->night());
        ASSERT_TRUE(host->update(error)) << error;
        for (size_t p = 0; p < n; ++p) {
            const int placement = static_cast<int>(p);
            struct Kept {
                const char* name;
                sim::FrameCopy& copy;
                sim::HostRenderer& by;
                bool now;
            };
            const Kept kept[] = {{"lagging", lagging[p], renderer, step % 3 == 0},
                                 {"foreign", foreign[p], step % 2 ? renderer : other, true},
                                 {"each", each[p], renderer, true}};
            for (const Kept& k : kept) {
                if (!k.now) continue;
                const std::string where =
                    "step " + std::to_string(step) + ", placement " + std::to_string(p) + ", copy " + k.name;
                const sim::Image before = k.copy.image;
                sim::PixelRect changed;
                bool resized = false;
                ASSERT_TRUE(k.by.update_copy(placement, k.copy, changed, resized, error)) << error;
                const sim::Image* frame = k.by.frame(placement, error);
                ASSERT_NE(frame, nullptr) << error;
                ASSERT_TRUE(k.copy.image.rgba == frame->rgba) << where;
                EXPECT_NE(k.copy.version, 0u) << where;
                EXPECT_EQ(resized, before.rgba.empty()) << where;
                if (resized) continue;
                const sim::PixelRect expected = sim::differing_rect(before, *frame);
                EXPECT_TRUE(changed.x0 == expected.x0 && changed.y0 == expected.y0 &&
                            changed.x1 == expected.x1 && changed.y1 == expected.y1)
                    << where << ": said " << changed.x0 << "," << changed.y0 << "-" << changed.x1 << ","
                    << changed.y1 << ", changed " << expected.x0 << "," << expected.y0 << "-" << expected.x1
                    << "," << expected.y1;
                if (changed.width() * changed.height() < frame->width * frame->height / 4) ++small;
            }
        }
    }
    // Most changes were one text or drum, or nothing: the copies took those alone.
    EXPECT_GT(small, n * 120);
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The scenario the Wine comparison also runs: each render drawn from the frame
// kept since the one before equals the same state drawn whole after the light
// went to the other setting and back. The encoder gives the same bytes for the
// same pixels, so the files are compared.
TEST_F(DirtyFrames, ScenarioRendersFromKeptFramesEqualWholeOnes) {
    sim::Scenario scenario;
    std::string error;
    ASSERT_TRUE(sim::load_scenario_file(std::string(AVISTACK_SCENARIOS) + "/host_render_kept_frames.json",
                                        scenario, error))
        << error;
    std::string dir = ::testing::TempDir() + "/kept_frames";
    std::filesystem::create_directories(dir);
    sim::RunOptions options;
    options.output_dir = dir;
    ASSERT_TRUE(sim::run_scenario(*host, scenario, options, error)) << error;
    size_t compared = 0;
    for (int round = 1; round < 100; ++round) {
        char kept[16], whole[16];
        std::snprintf(kept, sizeof kept, "/f%02d.png", round);
        std::snprintf(whole, sizeof whole, "/w%02d.png", round);
        if (!std::filesystem::exists(dir + whole)) continue;
        std::string a = file_bytes(dir + kept), b = file_bytes(dir + whole);
        ASSERT_FALSE(a.empty()) << kept;
        EXPECT_TRUE(a == b) << kept << " and " << whole << " differ";
        ++compared;
    }
    EXPECT_GE(compared, 20u);
}

} // namespace
