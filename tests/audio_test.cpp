// The audio and marker panel as the host drives it: the lamp of the reported
// marker, the electrical failures, the lamp tooltips, and a gauge that runs
// no code of its own.
#include "support/host_fixture.h"
#include "sim/render/host_render.h"

#include <cmath>

namespace {

using avistack_test::HostTest;

// The element whose picture is the lit lamp. Element "1" of the same gauge stays drawn even when
// all lamps are dark.
const char* kLamps = "1.1";

class AudioTest : public HostTest {
  protected:
    void SetUp() override {
        HostTest::SetUp();
        place({"RadioAudio"});
    }
    // Sets the token and runs an update together, so that value() and picture() read afterwards
    // belong to this state and not to the one before.
    void marker(double state) {
        token(354, state);
        update();
    }
    int picture() { return element("RadioAudio", kLamps).picture; }
};

// The expected value is the state less one, and the picture is the whole part of that value while
// it lies from 0 to 2: state 2.5 gives 1.5 and picture 1. A value below zero is dark before any
// rounding, so 0.5 gives -0.5 and no lamp rather than picture 0.
struct LampCase {
    const char* name;
    double state;
    double value;
    int picture; // -1: no lamp lit
};

// clang-format off
const LampCase kLampCases[] = {
    {"no marker",     0.0,          -1.0,          -1},
    {"outer",         1.0,          0.0,           0},
    {"middle",        2.0,          1.0,           1},
    {"inner",         3.0,          2.0,           2},
    {"four",          4.0,          3.0,           -1},
    // A fractional state lights the lamp of its whole part, up to the inner
    // marker's 3: the host shows a picture only up to the last one.
    {"half",          0.5,          -0.5,          -1},
    {"one and a half",1.5,          0.5,           0},
    {"two and a half",2.5,          1.5,           1},
    {"three and a half",3.5,        2.5,           -1},
    {"minus one",     -1.0,         -2.0,          -1},
    {"negative zero", -0.0,         -1.0,          -1},
    {"huge",          1e300,        1e300,         -1},
    {"huge negative", -1e300,       -1e300,        -1},
    {"infinite",      HUGE_VAL,     HUGE_VAL,      -1},
    {"minus infinite",-HUGE_VAL,    -HUGE_VAL,     -1},
};
// clang-format on

TEST_F(AudioTest, LampOfTheReportedMarker) {
    for (const LampCase& c : kLampCases) {
        SCOPED_TRACE(c.name);
        marker(c.state);
        EXPECT_EQ(value("RadioAudio", kLamps), c.value);
        EXPECT_EQ(picture(), c.picture);
        // With no picture chosen the element must not be drawn at all, rather than keep showing
        // the last lamp.
        EXPECT_EQ(element("RadioAudio", kLamps).drawn, c.picture >= 0);
        EXPECT_TRUE(element("RadioAudio", "1").drawn);
    }
    // NaN is kept out of the table because it never equals itself, so the EXPECT_EQ on the value
    // would fail even for a correct result.
    marker(std::nan(""));
    EXPECT_TRUE(std::isnan(value("RadioAudio", kLamps)));
    EXPECT_EQ(picture(), -1);
}

TEST_F(AudioTest, LampGoesDarkAtTheNextUpdate) {
    marker(2.0);
    // Without a lamp lit first, the dark lamp below would prove nothing.
    ASSERT_EQ(picture(), 1);
    marker(0.0);
    EXPECT_EQ(picture(), -1);
    EXPECT_FALSE(element("RadioAudio", kLamps).drawn);
}

// The host zeroes the source before the callback: no marker, every lamp dark.
TEST_F(AudioTest, ElectricalFailuresDarkenEveryLamp) {
    // Each pair is a failure number and the picture expected with the inner marker reported: 20
    // and 21 darken the lamp, 5 and 17 leave it lit. A source zeroed by the host gives 0 less one,
    // hence the value -1.
    const std::pair<int, int> cases[] = {{20, -1}, {21, -1}, {5, 2}, {17, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // Each call replaces the failures set before it; if 21 were still active, the lamp could
        // not be lit for 5. It comes before marker(), whose update has to see it.
        host->set_failures({c.first});
        marker(3.0);
        EXPECT_EQ(picture(), c.second);
        EXPECT_EQ(value("RadioAudio", kLamps), c.second == -1 ? -1.0 : 2.0);
    }
    host->set_failures({});
    marker(3.0);
    EXPECT_EQ(picture(), 2);
}

TEST_F(AudioTest, LampsStayBrightAtNight) {
    marker(1.0);
    const sim::Bitmap* lit = host->module().bitmap(283);
    ASSERT_NE(lit, nullptr);
    sim::Image day, night;
    std::string error;
    // No update runs between the two renderings, so the night setting is the only thing changed
    // between the pictures.
    ASSERT_TRUE(sim::HostRenderer(*host).render_placement(0, day, error)) << error;
    host->set_night(true);
    ASSERT_TRUE(sim::HostRenderer(*host).render_placement(0, night, error)) << error;
    auto px = [](const sim::Image& im, int x, int y) {
        // The rendered image has four bytes a pixel and the module's bitmap three, hence the
        // different strides here and in the loop below. Alpha is left out of the comparison.
        const uint8_t* p = &im.rgba[(size_t(y) * size_t(im.width) + size_t(x)) * 4];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // Every pixel the lamp picture draws (its black is transparent) keeps its colour.
    int drawn = 0;
    for (int y = 0; y < lit->height; ++y)
        for (int x = 0; x < lit->width; ++x) {
            const uint8_t* p = &lit->rgb[(size_t(y) * size_t(lit->width) + size_t(x)) * 3];
            if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
            ++drawn;
            // (47, 17) is the top left corner of the outer lamp on the face, the same corner the
            // first row of kHovers probes.
            ASSERT_EQ(px(day, 47 + x, 17 + y), px(night, 47 + x, 17 + y)) << "(" << x << ", " << y << ")";
        }
    // A lamp bitmap that was empty or all black would pass the loop without comparing a single
    // pixel.
    EXPECT_GT(drawn, 0);
    // The counter-check: if night had no effect on the rendering, the lamp pixels would match
    // trivially.
    EXPECT_NE(px(day, 400, 140), px(night, 400, 140)) << "the face itself dims";
}

// A point on the gauge and the tooltip expected there, 0 for none. The corners show that the edges
// are inclusive: the first lamp covers x 47 to 80 and y 17 to 51, so x 81 and y 52 are already
// outside.
struct HoverCase {
    int x, y;
    uint32_t help;
};

// clang-format off
const HoverCase kHovers[] = {
    {47, 17, 43847},  {80, 51, 43847},   // O, corners
    {92, 17, 43848},  {125, 51, 43848},  // M
    {138, 17, 43849}, {171, 51, 43849},  // I
    {81, 30, 0}, {91, 30, 0}, {126, 30, 0}, {137, 30, 0}, // between the lamps
    {46, 30, 0}, {172, 30, 0}, {60, 16, 0}, {60, 52, 0},  // around the row
    {0, 0, 0}, {400, 100, 0}, {718, 161, 0},
};
// clang-format on

TEST_F(AudioTest, TooltipOverEachLampAndNoneElsewhere) {
    for (const HoverCase& c : kHovers) {
        sim::Hover h = host->hover(0, c.x, c.y, false);
        EXPECT_EQ(h.help_id, c.help) << "(" << c.x << ", " << c.y << ")";
        EXPECT_EQ(h.cursor, CURSOR_NONE);
    }
    EXPECT_EQ(host->hover(0, 60, 30, false).text, "Outer marker");
    EXPECT_EQ(host->hover(0, 100, 30, false).text, "Middle marker");
    EXPECT_EQ(host->hover(0, 150, 30, false).text, "Inner marker");
}

TEST_F(AudioTest, TooltipRegionsAreListedInnerOuterMiddle) {
    std::vector<uint32_t> parents;
    // The list carries no length; the MOUSE_RECT_EOL entry ends it.
    for (const MOUSERECT* r = host->placement(0).gauge->mouse_rect; r->rect_type != MOUSE_RECT_EOL; ++r) {
        EXPECT_NE(r->rect_type, static_cast<UINT32>(MOUSE_RECT_CHILD));
        if (r->rect_type == MOUSE_RECT_PARENT) parents.push_back(r->help_id);
    }
    // The first region has no tooltip of its own. The lamp regions do not overlap, so the hover
    // test would pass in any order and only this comparison pins it.
    EXPECT_EQ(parents, (std::vector<uint32_t>{0, 43849, 43847, 43848}));
}

TEST_F(AudioTest, ClicksDoNothingAndTheGaugeRunsNoCode) {
    marker(2.0);
    std::string steps;
    // Turns every hover point into a click, on and off the lamps. Each step starts with a comma
    // because it is appended after the update step in the JSON array.
    for (const HoverCase& c : kHovers)
        steps += ", {\"click\": {\"gauge\": \"RadioAudio\", \"x\": " + std::to_string(c.x) +
                 ", \"y\": " + std::to_string(c.y) + ", \"hold\": 1}}";
    auto lines = run("{\"gauges\": [], \"steps\": [{\"update\": 0}" + steps + "]}");
    for (const nlohmann::json& line : lines)
        EXPECT_FALSE(line.contains("event")) << line.dump();
    EXPECT_EQ(picture(), 1);
    EXPECT_EQ(host->placement(0).gauge->gauge_callback, nullptr);
    EXPECT_TRUE(host->vars().empty()) << "no panel variable is registered or written";
}

} // namespace
