// Panel configuration files: reading them, placing their gauges and drawing
// a window the way the simulator lays it out.
#include "sim/cli/cli.h"
#include "sim/render/host_render.h"
#include "sim/render/panel_compose.h"
#include "sim/render/panel_config.h"
#include "sim/scenario/panel_check.h"
#include "support/host_fixture.h"

#include <fstream>
#include <functional>
#include <sstream>

namespace {

using avistack_test::HostTest;

// A module's name is what is left of a file's path once the directory (with either kind of slash),
// the extension and a leading "lib" are gone; the case of the letters is kept. "lib.so" still
// gives "lib", since dropping the prefix there would leave no name at all.
TEST(PanelConfig, ModuleNamesOfFilesAndLines) {
    struct Case {
        const char* file;
        const char* name;
    };
    // clang-format off
    const Case files[] = {
        {"build/mingw/module/avistack.dll", "avistack"},
        {"build/native/module/libavistack.so", "avistack"},
        {"/tmp/x/myradios.dll",            "myradios"},
        {"/tmp/x/MyRadios.DLL",            "MyRadios"},
        {"libmyradios.so",                 "myradios"},
        {"C:\\panels\\myradios.dll",       "myradios"},
        {"lib.so",                         "lib"},
        {"radios",                         "radios"},
    };
    // clang-format on
    for (const Case& c : files)
        EXPECT_EQ(sim::module_name_of_file(c.file), c.name) << c.file;
    // Pairs the module written in a gauge line with the name of the module's own file. "avistack"
    // is accepted whatever the file is called, even when that name is empty; other names have to
    // match the file's in full, ignoring case, surrounding spaces and a ".dll" ending. "myradio"
    // against "myradios" shows that a shared beginning is not enough.
    struct Line {
        const char* module;
        const char* file_module;
        bool names;
    };
    // clang-format off
    const Line lines[] = {
        {"avistack",     "",         true},
        {"avistack",     "myradios", true},
        {"myradios",     "myradios", true},
        {"MyRadios.dll", "myradios", true},
        {" myradios ",   "MyRadios", true},
        {"myradios",     "",         false},
        {"other",        "myradios", false},
        {"myradio",      "myradios", false},
    };
    // clang-format on
    for (const Line& l : lines)
        EXPECT_EQ(sim::names_module(l.module, l.file_module), l.names) << l.module << " / " << l.file_module;
}

TEST(PanelConfig, ReadsWindowsTitlesAndGauges) {
    sim::PanelConfig c = sim::parse_panel_config(R"(// comment
[Window Titles]
Window00=Radios
Window01=Fuel

[Window00]
size_mm=1000,600   // trailing comment
gauge00=avistack!RadioTrans, 10, 20, 400
gauge01=Avistack.DLL!RadioDME,0,300
gauge02=other!Clock, 500, 0, 120, 80

[Window01]
size_mm=400,400
gauge00=avistack!FuelFlow, 0, 0, 205

[Vcockpit01]
gauge00=avistack!RadioAdf, 1, 2, 3
)");
    EXPECT_TRUE(c.problems.empty());
    // The two windows come from [Window00] and [Window01]. The [Vcockpit01] section adds no window
    // and no problem, although its gauge line is well formed.
    ASSERT_EQ(c.windows.size(), 2u);
    EXPECT_EQ(c.windows[0].title, "Radios");
    EXPECT_EQ(c.windows[0].width, 1000);
    EXPECT_EQ(c.windows[0].height, 600);
    ASSERT_EQ(c.windows[0].gauges.size(), 3u);
    EXPECT_EQ(c.windows[0].gauges[0].gauge, "RadioTrans");
    EXPECT_EQ(c.windows[0].gauges[0].x, 10);
    EXPECT_EQ(c.windows[0].gauges[0].width, 400);
    EXPECT_EQ(c.windows[0].gauges[0].line, 8);
    EXPECT_EQ(c.windows[0].gauges[1].width, 0) << "no width: the gauge's default";
    // The config keeps the module as text and leaves the decision to is_this_module, which accepts
    // "Avistack.DLL" despite its capitals and extension.
    EXPECT_TRUE(sim::is_this_module(c.windows[0].gauges[1].module));
    EXPECT_FALSE(sim::is_this_module(c.windows[0].gauges[2].module));
    EXPECT_EQ(c.windows[0].gauges[2].height, 80);
    EXPECT_EQ(c.windows[1].title, "Fuel");
}

TEST(PanelConfig, UnreadableLinesAreReportedWithTheirNumbers) {
    sim::PanelConfig c                            = sim::parse_panel_config("[Window00]\n"
                                                                                                       "size_mm=wide\n"
                                                                                                       "gauge00=RadioTrans, 0, 0, 400\n"
                                                                                                       "gauge01=avistack!RadioTrans, x, 0\n"
                                                                                                       "just words\n"
                                                                                                       "[Window01\n"
                                                                                                       "gauge02=avistack!RadioDME, 0, 0, 200\n");
    std::vector<std::pair<int, std::string>> want = {
        {2, "size_mm takes a width and a height"},
        {3, "a gauge is module!name"},
        {4, "a gauge is module!name"},
        {5, "expected key=value"},
        {6, "a section header must end with ]"},
    };
    // A size mismatch stops the test here, because the loop below uses the same index for both
    // lists.
    ASSERT_EQ(c.problems.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(c.problems[i].line, want[i].first);
        EXPECT_NE(c.problems[i].message.find(want[i].second), std::string::npos) << c.problems[i].message;
    }
    // Of the three gauge lines, the first names no module and the second has "x" for a number, so
    // gauge02 is the one gauge counted.
    ASSERT_EQ(c.windows.size(), 1u);
    EXPECT_EQ(c.windows[0].gauges.size(), 1u) << "the readable gauge line still counts";
}

TEST(PanelConfig, SamplePanelIsTheOneTheFlightUses) {
    // Binary mode keeps the line ends as they are on disk, so the comparison with the built-in
    // text is byte for byte. If the file can't be opened, the text stays empty and the window
    // count below fails.
    std::ifstream in(std::string(AVISTACK_SOURCE_DIR) + "/docs/sample-panel.cfg", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), sim::sample_panel());
    sim::PanelConfig c = sim::parse_panel_config(text.str());
    EXPECT_TRUE(c.problems.empty());
    ASSERT_EQ(c.windows.size(), 1u);
    // The module is compared exactly here, not through is_this_module, so a gauge written
    // "Avistack!" in the sample would be counted among the switch gauges.
    size_t module_gauges = 0, switch_gauges = 0;
    for (const sim::PanelGauge& g : c.windows[0].gauges)
        ++(g.module == "avistack" ? module_gauges : switch_gauges);
    EXPECT_EQ(module_gauges, 8u);
    EXPECT_EQ(switch_gauges, 8u) << "the switch gauges over the radios";
}

using PanelLayout = HostTest;

// A window with two of this module's gauges and another module's.
const char* const kTwoGaugesAndAClock = "[Window00]\nsize_mm=1000,500\n"
                                        "gauge00=avistack!RadioTrans, 100, 50, 0\n"
                                        "gauge01=avistack!RadioDME, 0, 300, 300\n"
                                        "gauge02=clock!Clock, 600, 300, 200, 100\n";

TEST_F(PanelLayout, GaugesAreScaledToTheirWidthAndOthersOutlined) {
    sim::PanelConfig c = sim::parse_panel_config(kTwoGaugesAndAClock);
    std::vector<int> placements;
    std::string error;
    // place_window puts this module's gauges on the host and fills placements, which both the
    // layout and the drawing calls below take along with the window.
    ASSERT_TRUE(sim::place_window(*host, c.windows[0], placements, error)) << error;
    // There is one entry per gauge line, in file order: 0 and 1 for this module's two gauges, and
    // -1 for the clock, which the host can't draw. The -1 keeps the list in step with the window's
    // gauges.
    EXPECT_EQ(placements, (std::vector<int>{0, 1, -1}));
    auto laid = sim::lay_out_window(*host, host->module(), c.windows[0], placements, 0.5);
    ASSERT_EQ(laid.size(), 3u);
    // The transponder's default width is 400 units; its face is 887 x 220.
    EXPECT_EQ(laid[0].x, 50);
    // The file gives width 0, which stands for the default: 400 x 0.5 = 200. The height keeps the
    // face's proportions: 200 x 220 / 887 = 49.6, rounded to 50.
    EXPECT_EQ(laid[0].width, 200);
    EXPECT_EQ(laid[0].height, 50);
    EXPECT_EQ(laid[1].width, 150);
    EXPECT_EQ(laid[1].height, 34);
    EXPECT_EQ(laid[2].label, "clock!Clock");
    // The clock has no face to take proportions from, so its height is the file's own: 100 x 0.5.
    EXPECT_EQ(laid[2].height, 50);
    sim::Image out;
    ASSERT_TRUE(host->update(error)) << error;
    sim::HostRenderer renderer(*host);
    ASSERT_TRUE(sim::compose_window(renderer, c.windows[0], placements, 0.5, out, error)) << error;
    // The picture's size comes from size_mm and the scale, not from the gauges: 1000 x 0.5 by 500
    // x 0.5.
    EXPECT_EQ(out.width, 500);
    EXPECT_EQ(out.height, 250);
    // Gives the first of a pixel's four bytes. Rows are stored one after another without padding,
    // so pixel (300, 150) starts at byte (150 x 500 + 300) x 4.
    auto px = [&](int x, int y) { return out.rgba[(size_t(y) * size_t(out.width) + size_t(x)) * 4]; };
    // The clock's corner at 600,300 falls on pixel 300,150 at half scale, so this point lies on
    // the outline itself.
    EXPECT_EQ(px(300, 150), 150) << "the other module's gauge has an outline";
    // Pixel 10,10 is left of and above the transponder, which starts at 50,25, and well above the
    // DME at row 150, so no gauge covers it.
    EXPECT_EQ(px(10, 10), 24) << "the panel background";
}

// A cached layout redraws only the gauges that changed, and every frame it
// gives is the frame drawn from nothing.
TEST_F(PanelLayout, CachedFramesMatchFreshOnesAndRedrawOnlyChangedGauges) {
    sim::PanelConfig c = sim::parse_panel_config(kTwoGaugesAndAClock);
    std::vector<int> placements;
    std::string error;
    ASSERT_TRUE(sim::place_window(*host, c.windows[0], placements, error)) << error;
    ASSERT_TRUE(host->update(error)) << error;
    // The cache has to outlive the loop over the steps: a new one per frame would draw all three
    // gauges each time.
    sim::ComposeCache cache;
    sim::HostRenderer renderer(*host);
    constexpr int kDmeDistanceToken = 31, kTransponderCodeToken = 38;
    // The steps build on one another. Nothing is reset in between, so each count is the cost of
    // its own change on top of those before it, and moving or removing a step can alter the counts
    // after it.
    struct Step {
        const char* name;
        // An ASSERT inside a lambda returns from the lambda alone. A failed change marks the test
        // as failed, but the loop still goes on to draw that step's frame.
        std::function<void()> change;
        size_t redrawn; // gauge pictures drawn by this frame
    };
    // The first frame counts 3 because the clock's outline is drawn too. Night redraws 2, this
    // module's gauges, while the outline stays. Going back to day costs 2 again: the earlier day
    // pictures are not brought back from the cache.
    const Step steps[] = {
        {"first frame draws every gauge", [] {}, 3},
        {"nothing changed", [] {}, 0},
        {"the DME's distance", [&] { ASSERT_TRUE(host->set_token(kDmeDistanceToken, 12.3, error)) << error; },
         1},
        {"the squawk code",
         [&] { ASSERT_TRUE(host->set_token_word(kTransponderCodeToken, 0x4521, error)) << error; }, 1},
        {"the DME switched off", [&] { host->set_var("SW_DME_ON", 0); }, 1},
        {"night", [&] { host->set_night(true); }, 2},
        {"back to day", [&] { host->set_night(false); }, 2},
    };
    for (const Step& step : steps) {
        step.change();
        // The change reaches the gauges through an update, so this has to come between the change
        // and both drawings. Both then show the same host state and can be compared.
        ASSERT_TRUE(host->update(error)) << error;
        // The counter is a running total over the cache's life, so a frame's own work is the
        // difference from the value before it.
        size_t before = cache.redrawn;
        sim::Image cached, fresh;
        ASSERT_TRUE(sim::compose_window(renderer, c.windows[0], placements, 0.5, cache, cached, error))
            << error;
        // The overload without a cache draws from scratch and leaves the counter alone, so it can
        // serve as the reference without disturbing the count.
        ASSERT_TRUE(sim::compose_window(renderer, c.windows[0], placements, 0.5, fresh, error)) << error;
        EXPECT_EQ(cache.redrawn - before, step.redrawn) << step.name;
        EXPECT_EQ(cached.width, fresh.width) << step.name;
        EXPECT_TRUE(cached.rgba == fresh.rgba) << step.name;
    }
    // Another scale moves and resizes every gauge.
    size_t before = cache.redrawn;
    // The host is not updated or changed before these frames, so the scale alone accounts for the
    // three redraws, the clock's outline included.
    sim::Image cached, fresh;
    ASSERT_TRUE(sim::compose_window(renderer, c.windows[0], placements, 0.25, cache, cached, error)) << error;
    ASSERT_TRUE(sim::compose_window(renderer, c.windows[0], placements, 0.25, fresh, error)) << error;
    EXPECT_EQ(cache.redrawn - before, 3u);
    EXPECT_TRUE(cached.rgba == fresh.rgba);
}

TEST_F(PanelLayout, UnknownGaugeNamesItsLine) {
    sim::PanelConfig c =
        sim::parse_panel_config("[Window00]\n\ngauge00=avistack!RadioTransponder, 0, 0, 400\n");
    std::vector<int> placements;
    std::string error;
    EXPECT_FALSE(sim::place_window(*host, c.windows[0], placements, error));
    EXPECT_NE(error.find("line 3: unknown gauge \"RadioTransponder\""), std::string::npos) << error;
}

TEST(Flipbook, ListsTheFramesInOrder) {
    std::string path = ::testing::TempDir() + "/flip.html", error;
    // This overload takes bare file names and a rate instead of timed frames with captions.
    ASSERT_TRUE(sim::write_flipbook(path, "Test", {"a-001.png", "a-002.png"}, 6, error)) << error;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("const frames = [\"a-001.png\",\"a-002.png\"];"), std::string::npos);
    EXPECT_FALSE(sim::write_flipbook("/nonexistent/dir/flip.html", "Test", {}, 6, error));
}

// Returns the whole file as text. A file that can't be opened gives an empty string and no error,
// so callers see it as a failed search in the page.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Flipbook, ShowsTheClockAndCaptionsAndPlaysAtTheSimulatedPace) {
    std::string path                             = ::testing::TempDir() + "/flip-timed.html", error;
    // The second caption carries markup on purpose: put into the page unchanged, its closing tag
    // would end the script block that holds the captions.
    const std::vector<sim::FlipbookFrame> frames = {
        {"f-001.png", 0.5, "Take-off & climb"},
        {"f-002.png", 1.0, "</script><b>swap</b>"},
    };
    ASSERT_TRUE(sim::write_flipbook(path, "A <test>", frames, error)) << error;
    const std::string page = read_file(path);
    // The title stands in HTML and is escaped with entities, unlike the captions, which stand in a
    // script and need the escapes checked below.
    EXPECT_NE(page.find("<title>A &lt;test&gt;</title>"), std::string::npos);
    EXPECT_NE(page.find("const times = [0.5000,1.0000];"), std::string::npos) << page;
    EXPECT_NE(page.find(R"(const captions = ["Take-off & climb","\u003c/script>\u003cb>swap\u003c/b>"];)"),
              std::string::npos)
        << "captions cannot end the script";
    EXPECT_NE(page.find("at real time"), std::string::npos) << "the page says how fast it plays";
    EXPECT_NE(page.find("id=\"clock\""), std::string::npos);
    // The frames are the ones that were just written without trouble, so the path is what makes
    // this call fail, and the message has to name it.
    EXPECT_FALSE(sim::write_flipbook("/nonexistent/dir/flip.html", "Test", frames, error));
    EXPECT_NE(error.find("/nonexistent/dir/flip.html"), std::string::npos) << error;
}

// The flight's timeline against its own scenario: one entry per render step,
// at the simulated time the host has run to there, and a caption for each phase.
TEST(DemoFlight, EveryFrameHasItsSimulatedTimeAndThePhasesHaveCaptions) {
    sim::Scenario scenario;
    std::string error;
    ASSERT_TRUE(sim::parse_scenario(sim::demo_flight(), "flight", scenario, error)) << error;
    std::vector<sim::FlipbookFrame> rendered;
    // The host's clock in updates, 18 to the second. Updates advance it by their count and clicks
    // by the time they are held; a render takes the time reached so far and adds nothing. After an
    // update of 16 and a click held for 2, a render is at 18 / 18.0 = 1 second.
    int updates = 0;
    for (const sim::Step& step : scenario.steps) {
        if (step.kind == sim::Step::Kind::Update) updates += step.count;
        if (step.kind == sim::Step::Kind::Click) updates += step.hold;
        // The scenario holds no captions, so this one stays empty; the loop below checks just that
        // the timeline's own is filled in.
        if (step.kind == sim::Step::Kind::Render) rendered.push_back({step.file, updates / 18.0, ""});
    }
    const std::vector<sim::FlipbookFrame>& timeline = sim::demo_flight_timeline();
    ASSERT_EQ(timeline.size(), rendered.size());
    for (size_t i = 0; i < timeline.size(); ++i) {
        SCOPED_TRACE(timeline[i].file);
        EXPECT_EQ(timeline[i].file, rendered[i].file);
        EXPECT_DOUBLE_EQ(timeline[i].seconds, rendered[i].seconds);
        EXPECT_FALSE(timeline[i].caption.empty());
    }
    // Three minutes are 180 x 18 = 3240 updates at the last render.
    EXPECT_DOUBLE_EQ(timeline.back().seconds, 180.0) << "three minutes at one update per tick";

    // Each phase and the time it begins, in the scenario's own steps.
    struct Phase {
        // Compared with the start of a frame's caption, so any detail after these words may change
        // freely.
        const char* caption;
        // The start is exclusive and the end inclusive: a frame at exactly 10 seconds fits the
        // clearance but not the roll. Neighbouring ranges may overlap, as Electrical failure (to
        // 135) and Recovery (from 134) do.
        double from, to; // seconds: the frames that show it lie in between
    };
    const Phase kPhases[] = {
        {"Take-off clearance", 6, 10}, {"Take-off roll", 10, 16},        {"Frequency swap", 24, 31},
        {"Outer marker", 118, 125},    {"Electrical failure", 130, 135}, {"Recovery", 134, 141},
        {"Middle marker", 140, 146},   {"Inner marker", 156, 160},
    };
    for (const Phase& phase : kPhases) {
        SCOPED_TRACE(phase.caption);
        int shown = 0;
        // Searching backwards from position 0 can match at the very start and nowhere else, so a
        // caption that mentions a phase further on is not taken for it.
        for (const sim::FlipbookFrame& f : timeline)
            if (f.caption.rfind(phase.caption, 0) == 0) {
                ++shown;
                EXPECT_GT(f.seconds, phase.from) << f.file;
                EXPECT_LE(f.seconds, phase.to) << f.file;
            }
        // Without the count, a phase that no frame shows would pass, since its time checks would
        // never run.
        EXPECT_GT(shown, 0) << "no frame shows this phase";
    }
}

// The captions tell the flight in the order it is flown: each phase's frames
// come after the earlier phase's, and clearance comes before the roll.
TEST(DemoFlight, TheCaptionsComeInTimeOrder) {
    const std::vector<sim::FlipbookFrame>& timeline = sim::demo_flight_timeline();
    std::vector<std::string> told;
    for (size_t i = 0; i < timeline.size(); ++i) {
        if (i > 0) {
            // Equal times are allowed: two renders with no update between them show the same
            // moment.
            EXPECT_GE(timeline[i].seconds, timeline[i - 1].seconds) << timeline[i].file;
        }
        // The phase is the caption up to its first colon. With no colon, find gives npos and
        // substr takes the whole caption. A semicolon does not cut, so "COM2 back on; en route"
        // stays in one piece.
        std::string phase = timeline[i].caption.substr(0, timeline[i].caption.find(':'));
        // Only the last phase told is compared, so a run of frames becomes one entry while a later
        // return is told again. That is why "En route" and "Approach" each stand twice in the
        // story.
        if (told.empty() || told.back() != phase) told.push_back(phase);
    }
    const std::vector<std::string> story = {
        "On the ground",
        "Engine start",
        "Take-off clearance",
        "Take-off roll",
        "Take-off and climb",
        "Frequency swap",
        "En route",
        "ADF retuned to 385.0",
        "En route",
        "COM2 switched off",
        "COM2 back on; en route",
        "AUTO",
        "Approach",
        "Outer marker",
        "Approach",
        "Electrical failure",
        "Recovery",
        "Middle marker",
        "Final approach",
        "DME on NAV2",
        "Inner marker",
        "Over the threshold",
        "Landing",
    };
    EXPECT_EQ(told, story);
}

TEST(DemoScenes, EveryBuiltInSceneIsAValidScenario) {
    for (const sim::DemoScene& scene : sim::demo_scenes()) {
        sim::Scenario s;
        std::string error;
        EXPECT_TRUE(sim::parse_scenario(scene.scenario, scene.name, s, error)) << error;
        // Parsing without an error does not by itself show that a scene has anything to run, so
        // the steps are checked separately.
        EXPECT_FALSE(s.steps.empty()) << scene.name;
    }
}

} // namespace

namespace {

TEST(PanelLimits, NumbersAndCountsPastTheLimitsAreReportedAndLeftOut) {
    // In each case the window itself is kept; what is refused is the line with the number out of
    // range, or the gauges beyond the limit. An empty message means that no problem may be
    // reported.
    struct Case {
        const char* name;
        std::string text;
        size_t gauges;       // read into Window00
        const char* message; // the first problem
    };
    std::string many = "[Window00]\n";
    // The "<=" writes one line more than allowed: gauge0 to gauge256 are 257 lines, of which the
    // first 256 are kept.
    for (int i = 0; i <= static_cast<int>(sim::kMaxWindowGauges); ++i)
        many += "gauge" + std::to_string(i) + "=avistack!RadioTrans, 0, 0, 400\n";
    // Numbers that fit an int but pass the limit get the same message as those too large for an
    // int. 4294967296 is 2^32 and would become 0 if cut to 32 bits, so it must be refused before
    // any narrowing. The row at the limit gives no size_mm, so its far-off gauge is not reported
    // as reaching past the window.
    const Case cases[] = {
        {"x at int max", "[Window00]\ngauge00=avistack!RadioTrans, 2147483647, 0, 400\n", 0,
         "x and y (whole numbers from -100000 to 100000)"},
        {"x beyond int", "[Window00]\ngauge00=avistack!RadioTrans, 0, 99999999999, 400\n", 0, "x and y"},
        {"x past the limit", "[Window00]\ngauge00=avistack!RadioTrans, -100001, 0, 400\n", 0, "x and y"},
        {"x at the limit", "[Window00]\ngauge00=avistack!RadioTrans, -100000, 100000, 100000\n", 1, ""},
        {"width past the limit", "[Window00]\ngauge00=avistack!RadioTrans, 0, 0, 100001\n", 0,
         "width and height (whole numbers from 0 to 100000)"},
        {"negative height", "[Window00]\ngauge00=avistack!RadioTrans, 0, 0, 400, -1\n", 0,
         "width and height"},
        {"size beyond int", "[Window00]\nsize_mm=4294967296,100\n", 0, "size_mm takes a width and a height"},
        {"too many gauges", many, sim::kMaxWindowGauges, "more than 256 gauges in Window00"},
    };
    for (const Case& c : cases) {
        sim::PanelConfig config = sim::parse_panel_config(c.text);
        ASSERT_EQ(config.windows.size(), 1u) << c.name;
        EXPECT_EQ(config.windows[0].gauges.size(), c.gauges) << c.name;
        if (*c.message == '\0') {
            // The streamed message is evaluated only when the check fails, and then there is a
            // first problem to read; on success the empty list is not touched.
            EXPECT_TRUE(config.problems.empty()) << c.name << ": " << config.problems[0].message;
        } else {
            ASSERT_FALSE(config.problems.empty()) << c.name;
            EXPECT_NE(config.problems[0].message.find(c.message), std::string::npos)
                << c.name << ": " << config.problems[0].message;
        }
    }
}

TEST(PanelLimits, WindowsAndProblemsAreCapped) {
    std::string text;
    // One header too many, 101 in all, gives the first problem. The lines without an equals sign
    // add 200 more, which makes 201.
    for (size_t i = 0; i <= sim::kMaxPanelWindows; ++i)
        text += "[Window" + std::to_string(i) + "]\n";
    for (size_t i = 0; i < 2 * sim::kMaxPanelProblems; ++i)
        text += "no equals sign\n";
    sim::PanelConfig config = sim::parse_panel_config(text);
    EXPECT_EQ(config.windows.size(), sim::kMaxPanelWindows);
    // The list holds 100 problems and one closing entry for the rest: 201 - 100 = 101 left out.
    // The cap keeps a file of nothing but bad lines from growing the list without end.
    ASSERT_EQ(config.problems.size(), sim::kMaxPanelProblems + 1);
    EXPECT_NE(config.problems[0].message.find("more than 100 windows"), std::string::npos);
    EXPECT_EQ(config.problems.back().message, "101 more problems are left out of this list");
}

TEST(PanelLimits, OnlyRegularFilesOfBoundedSizeAreRead) {
    sim::PanelConfig config;
    std::string error;
    // The temporary directory exists and can be named like a file, so the refusal comes from its
    // kind and not from a path that leads nowhere.
    EXPECT_FALSE(sim::load_panel_config(::testing::TempDir(), config, error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    std::string path = ::testing::TempDir() + "/avistack-big-panel.cfg";
    {
        // The inner block closes the stream, and so flushes it, before the file is loaded. While
        // it was open, the last bytes could still be in its buffer and the size on disk too small.
        std::ofstream out(path, std::ios::binary);
        out << std::string(sim::kMaxPanelBytes + 1, ';');
    }
    // One byte over the limit. The checks are EXPECT and not ASSERT, so a failure still reaches
    // the removal of this four-megabyte file below.
    EXPECT_FALSE(sim::load_panel_config(path, config, error));
    EXPECT_NE(error.find("larger than the 4194304 bytes allowed"), std::string::npos) << error;
    std::remove(path.c_str());
}

using PanelFrame = HostTest;

TEST_F(PanelFrame, AWindowTooLargeToDrawIsRefusedBeforeAllocating) {
    sim::PanelConfig c = sim::parse_panel_config("[Window00]\nsize_mm=100000,100000\n"
                                                 "gauge00=avistack!RadioTrans, 0, 0, 100000\n");
    // The size and the gauge's width sit exactly at the parser's limits, so the file itself is
    // accepted; the refusal has to come from compose_window, once the scale is known.
    ASSERT_TRUE(c.problems.empty());
    std::vector<int> placements;
    std::string error;
    ASSERT_TRUE(sim::place_window(*host, c.windows[0], placements, error)) << error;
    ASSERT_TRUE(host->update(error)) << error;
    sim::Image out;
    sim::HostRenderer renderer(*host);
    // At scale 1.0 the picture would have 100000 x 100000 = 10^10 pixels, more than a 32-bit
    // number can count, so the product needs a wider type to be compared with the limit.
    EXPECT_FALSE(sim::compose_window(renderer, c.windows[0], placements, 1.0, out, error));
    EXPECT_NE(error.find("100000 x 100000 pixels is beyond the limit of 268435455 pixels"), std::string::npos)
        << error;
    EXPECT_TRUE(out.rgba.empty());
    // At a scale that fits, the gauge far out at the corner is simply off the picture.
    EXPECT_TRUE(sim::compose_window(renderer, c.windows[0], placements, 0.01, out, error)) << error;
}

} // namespace

namespace {

// One panel as the simulator's files come: every encoding and line end reads
// the same windows, titles and gauges.
TEST(PanelText, EveryEncodingAndLineEndReadsTheSame) {
    // The title holds one character outside ASCII, two bytes in UTF-8, so text decoded by another
    // encoding's rules would show up in it.
    const std::string lines[] = {"[Window Titles]", "Window00=Radios \xC2\xB7 stack", "[Window00]",
                                 "size_mm=800,400", "gauge00=avistack!RadioTrans, 0, 0, 400"};
    auto joined               = [&](const std::string& end) {
        std::string text;
        for (const std::string& l : lines)
            text += l + end;
        return text;
    };
    // UTF-8 to UTF-16 for the text above, whose characters are all below U+0800.
    auto utf16 = [](const std::string& utf8, bool big_endian) {
        std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
        for (size_t i = 0; i < utf8.size(); ++i) {
            // Plain char may be signed, and then no byte would compare as 0xC0 or more; the cast
            // makes the test below work on every platform.
            auto c     = static_cast<unsigned char>(utf8[i]);
            uint32_t u = c;
            // A lead byte of two gives its low 5 bits and the next byte its low 6. For C2 B7 that
            // is 2 << 6 | 0x37 = 0xB7. The increment takes the second byte here, so the loop does
            // not read it again as a character.
            if (c >= 0xC0) u = (c & 0x1Fu) << 6 | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
            char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            // The pair is built as a std::string because one half is often zero; appended as a C
            // string, the text would stop at that zero.
            out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
        }
        return out;
    };
    const std::pair<const char*, std::string> cases[] = {
        {"UTF-8, LF", joined("\n")},
        {"UTF-8, CR LF", joined("\r\n")},
        {"UTF-8, CR", joined("\r")},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + joined("\r\n")},
        {"UTF-16 LE", utf16(joined("\r\n"), false)},
        {"UTF-16 BE", utf16(joined("\n"), true)},
        {"no line end at the end", joined("\n").substr(0, joined("\n").size() - 1)},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        sim::PanelConfig c = sim::parse_panel_config(text);
        EXPECT_TRUE(c.problems.empty()) << c.problems.front().message;
        ASSERT_EQ(c.windows.size(), 1u);
        EXPECT_EQ(c.windows[0].title, "Radios \xC2\xB7 stack");
        EXPECT_EQ(c.windows[0].width, 800);
        ASSERT_EQ(c.windows[0].gauges.size(), 1u);
        EXPECT_EQ(c.windows[0].gauges[0].line, 5);
    }
    // The length is given because the bytes contain zeros that would otherwise end the string.
    // After the little-endian mark comes 0xD800, half of a surrogate pair, followed by "]" instead
    // of its other half, and the ninth byte is left without a partner.
    sim::PanelConfig broken = sim::parse_panel_config(std::string("\xFF\xFE[\0\x00\xD8]\0\0", 9));
    ASSERT_FALSE(broken.problems.empty());
    EXPECT_EQ(broken.problems[0].line, 0);
    EXPECT_NE(broken.problems[0].message.find("UTF-16"), std::string::npos);
}

// The mistakes of merging a window into a panel.cfg, each on its line.
TEST(PanelText, MergeMistakesAreReportedOnTheirLines) {
    // Edges are inclusive: 400 + 100 = 500 fits a window of 500, while 400 + 101 = 501 and 200 +
    // 400 = 600 do not. In the case where size_mm follows its gauge, the problem is still put on
    // the gauge's line, so this check has to wait until the window's size is known.
    struct Case {
        const char* name;
        const char* text;
        // The complete list in the order reported, each with its line and a part of the message.
        // Titles are compared with the headers only if the file has a titles section, as the last
        // case shows.
        std::vector<std::pair<int, const char*>> problems;
        // A repeated header opens no second window, in whatever case it is written, while a title
        // without a header adds none.
        size_t windows;
    };
    // clang-format off
    const Case cases[] = {
        {"a window twice", "[Window00]\n[Window01]\n[Window00]\ngauge00=avistack!RadioTrans,0,0,400\n",
         {{3, "[Window00] repeats the window of line 1; its lines are left out"}}, 2},
        {"a window twice in another case", "[Window00]\n[WINDOW00]\n",
         {{2, "[WINDOW00] repeats the window of line 1"}}, 1},
        {"a title over the wrong header", "[Window Titles]\nWindow00=A\nWindow04=Radios\n[Window00]\n[Window05]\n",
         {{3, "the title Window04 names no window: there is no [Window04]"},
          {5, "[Window05] has no title in [Window Titles]"}}, 2},
        {"a title twice", "[Window Titles]\nWindow00=A\nwindow00=B\n[Window00]\n",
         {{3, "the title window00 repeats line 2"}}, 1},
        {"a gauge key twice", "[Window00]\ngauge00=avistack!RadioTrans,0,0,400\nGAUGE00=avistack!RadioDME,0,0,400\n",
         {{3, "GAUGE00 repeats the key of line 2 in [Window00]; this line is left out"}}, 1},
        {"a gauge past the right edge", "[Window00]\nsize_mm=500,500\ngauge00=avistack!RadioTrans,200,0,400\n",
         {{3, "RadioTrans at 200,0, 400 wide, reaches past [Window00], whose size_mm is 500,500"}}, 1},
        {"a gauge past the bottom", "[Window00]\nsize_mm=500,500\ngauge00=x!Clock,0,400,100,101\n",
         {{3, "reaches past [Window00]"}}, 1},
        {"a gauge starting below", "[Window00]\ngauge00=x!Clock,0,500,100\nsize_mm=500,500\n",
         {{2, "reaches past [Window00]"}}, 1},
        {"a gauge left of the window", "[Window00]\nsize_mm=500,500\ngauge00=x!Clock,-1,0,100\n",
         {{3, "reaches past [Window00]"}}, 1},
        {"a gauge on the edges", "[Window00]\nsize_mm=500,500\ngauge00=x!Clock,400,400,100,100\n", {}, 1},
        {"no titles section, no title problems", "[Window00]\n[Window01]\n", {}, 2},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::PanelConfig config = sim::parse_panel_config(c.text);
        EXPECT_EQ(config.windows.size(), c.windows);
        // The counts must agree exactly, so a mistake that sets off an extra report fails here
        // too.
        ASSERT_EQ(config.problems.size(), c.problems.size());
        for (size_t i = 0; i < c.problems.size(); ++i) {
            EXPECT_EQ(config.problems[i].line, c.problems[i].first) << config.problems[i].message;
            EXPECT_NE(config.problems[i].message.find(c.problems[i].second), std::string::npos)
                << config.problems[i].message;
        }
    }
}

TEST(PanelText, WindowsAreFoundByTheirNumber) {
    sim::PanelConfig c = sim::parse_panel_config("[Window Titles]\nWindow00=Left\nWindow04=Radios\n"
                                                 "[Window00]\n[Window01]\n[Window04]\n[WindowSide]\n");
    std::string error;
    // The number is the one in the section's name, not a position: [Window04] is the third window
    // of the file.
    const sim::PanelWindow* w = sim::find_panel_window(c, 4, error);
    ASSERT_NE(w, nullptr) << error;
    EXPECT_EQ(w->section, "Window04");
    EXPECT_EQ(w->title, "Radios");
    // By position, 2 would be [Window04]; by number there is none, so the lookup must fail.
    EXPECT_EQ(sim::find_panel_window(c, 2, error), nullptr);
    // The message writes the number with two digits as the file does, and lists the windows in
    // file order, with a title where there is one. [WindowSide] has no number to be found by but
    // is still listed.
    EXPECT_EQ(error, "there is no window 2 ([Window02]); its windows are [Window00] Left, [Window01], "
                     "[Window04] Radios, [WindowSide]");
    EXPECT_EQ(sim::find_panel_window(sim::PanelConfig{}, 0, error), nullptr);
    EXPECT_NE(error.find("the file has no windows"), std::string::npos) << error;
}

TEST(PanelCheck, UnknownGaugesOfThisModuleNameTheNearest) {
    const std::vector<std::string> names = {"RadioTrans",    "RadioDME", "RadioAudio",    "RadioCom1Nav1_1",
                                            "RadioCom2Nav2", "RadioAdf", "RadioCom1Nav1", "FuelFlow"};
    // Covers swapped letters, another case, and names too long or too short. "RadioCom1Nav1_2" is
    // one character from "RadioCom1Nav1_1" but two from "RadioCom1Nav1", so the closer one is
    // expected.
    const std::pair<const char*, const char*> nearest[] = {
        {"RadioTrnas", "RadioTrans"},      {"radioadf", "RadioAdf"}, {"RadioCom1Nav1_2", "RadioCom1Nav1_1"},
        {"RadioCom2Nav", "RadioCom2Nav2"}, {"Fuel", "FuelFlow"},     {"RadioDm", "RadioDME"},
    };
    for (const auto& [wanted, found] : nearest)
        EXPECT_EQ(sim::nearest_name(wanted, names), found) << wanted;
    // With no names to choose from there is no nearest, and the result is empty.
    EXPECT_EQ(sim::nearest_name("x", {}), "");

    sim::PanelConfig c = sim::parse_panel_config("[Window00]\ngauge00=avistack!RadioTrans,0,0,400\n"
                                                 "gauge01=MyRadios!RadioAdff,0,0,400\n"
                                                 "gauge02=other!RadioAdff,0,0,400\n");
    sim::PanelCheckOptions options;
    options.gauge_names                     = names;
    options.file_module                     = "myradios";
    std::vector<sim::PanelProblem> problems = sim::check_panel(c, options);
    ASSERT_EQ(problems.size(), 1u) << "another module's gauges are its own business";
    EXPECT_EQ(problems[0].line, 3);
    EXPECT_EQ(problems[0].message,
              "the module MyRadios has no gauge RadioAdff; the nearest it has is RadioAdf");
    EXPECT_EQ(sim::panel_problem_line("p.cfg", problems[0]),
              "p.cfg:3: the module MyRadios has no gauge RadioAdff; the nearest it has is RadioAdf");
    EXPECT_EQ(sim::panel_problem_line("p.cfg", {0, "cut short"}), "p.cfg: cut short");
}

} // namespace
