// The DME indicator as the host drives it: speed and distance texts of the
// selected receiver, dashes for what the display cannot show, the power and
// source switches, failures, and values no receiver should report.
#include "support/host_fixture.h"
#include "sim/render/host_render.h"

#include <cmath>
#include <set>
#include <sstream>

namespace {

using avistack_test::HostTest;

// The paths nest: the speed text lies under the distance text, which lies under the source icon,
// and "1" is the root they share.
const char* kPower    = "1.1";
const char* kSource   = "1.2";
const char* kDistance = "1.2.1";
const char* kSpeed    = "1.2.1.1";

const double kNaN = std::nan("");
const double kInf = HUGE_VAL;

// Every test starts with one placement of the gauge, and the four readers below look at that one.
// The text readers give what the selected receiver shows; the value readers give the number behind
// the same element, which follows NAV1 whatever is selected.
class DmeTest : public HostTest {
  protected:
    // No update runs here, so a test can still set the switches before the gauge's first update,
    // which treats SW_DME_ON specially.
    void SetUp() override {
        HostTest::SetUp();
        place({"RadioDME"});
    }
    std::string speed() { return text("RadioDME", kSpeed); }
    std::string distance() { return text("RadioDME", kDistance); }
    double speed_value() { return value("RadioDME", kSpeed); }
    double distance_value() { return value("RadioDME", kDistance); }
    // One update with both receivers reporting.
    void receivers(double d1, double s1, double d2, double s2) {
        // Tokens 31 and 32 are the distance and speed of NAV1, 35 and 36 those of NAV2. They are
        // set before the update so that one pass sees all four; a switch set after this call waits
        // for the next update.
        token(31, d1);
        token(32, s1);
        token(35, d2);
        token(36, s2);
        update();
    }
};

// The same value for two doubles, NaN equal to NaN and -0.0 apart from 0.0.
bool same(double a, double b) {
    // NaN compares unequal even to itself, so a plain == would fail on a correct NaN.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    // The == alone takes -0.0 for 0.0; the sign bit tells them apart.
    return a == b && std::signbit(a) == std::signbit(b);
}

// One speed and what is expected of it. The fraction is dropped and the rest reduced to 16 bits:
// 131072 + 649.5 becomes 131721, and less twice 65536 that is 649; -64887 plus 65536 is 649 as
// well. Only a reduced number from 1 to 649 is shown, anything else gives dashes.
struct SpeedCase {
    const char* name;
    double speed;
    const char* text;
    double number; // the 16-bit number the callback returns for it on NAV1
};

// clang-format off
const SpeedCase kSpeedCases[] = {
    {"zero",                0.0,              "---- KT", 0},
    {"below one",           0.99,             "---- KT", 0},
    {"one",                 1.0,              "   1 KT", 1},
    {"cruise",              120.7,            " 120 KT", 120},
    {"highest shown",       649.99,           " 649 KT", 649},
    {"first too fast",      650.0,            "---- KT", 650},
    {"minus one",           -1.0,             "---- KT", 65535},
    {"small negative",      -0.5,             "---- KT", 0},
    {"top of 16 bits",      65535.0,          "---- KT", 65535},
    {"wraps to zero",       65536.0,          "---- KT", 0},
    {"wraps to 101",        65536.0 + 101.0,  " 101 KT", 101},
    {"wraps to 649",        131072.0 + 649.5, " 649 KT", 649},
    // The reduction is the whole rule: a speed far enough below zero wraps
    // back into the shown range.
    {"negative wraps",      -64887.0,         " 649 KT", 649},
    {"not a number",        kNaN,             "---- KT", 0},
    {"infinite",            kInf,             "---- KT", 65535},
    {"minus infinite",      -kInf,            "---- KT", 0},
    {"huge",                1e300,            "---- KT", 65535},
    {"huge negative",       -1e300,           "---- KT", 0},
    {"negative zero",       -0.0,             "---- KT", 0},
};
// clang-format on

TEST_F(DmeTest, SpeedTextOfEitherReceiverAndNav1Number) {
    // Each case goes through both receivers in turn on the same placement, so no result may depend
    // on the case before. The other receiver reports 300, which is in no row of the table, so
    // reading the wrong one shows at once.
    for (const SpeedCase& c : kSpeedCases) {
        SCOPED_TRACE(c.name);
        var("SW_DME_SWAP", 0);
        receivers(5.0, c.speed, 5.0, 300.0);
        EXPECT_EQ(speed(), c.text) << "NAV1";
        // The number is checked apart from the text because dashes do not clear it: 650 shows
        // dashes and still returns 650.
        EXPECT_EQ(speed_value(), c.number);
        // Set before receivers(), whose update is the one that reads the switch.
        var("SW_DME_SWAP", 1);
        receivers(5.0, 300.0, 5.0, c.speed);
        EXPECT_EQ(speed(), c.text) << "NAV2";
        EXPECT_EQ(speed_value(), 300.0) << "the NAV1 number, whichever receiver shows";
    }
}

// There is no number column as in the speed table, because the distance comes back unreduced. The
// text is cut to a tenth, not rounded: 12.96 gives 12.9, and 0.9999999999999999 gives 0.9 rather
// than 1.0.
struct DistanceCase {
    const char* name;
    double distance;
    const char* text;
};

// clang-format off
const DistanceCase kDistanceCases[] = {
    {"zero",                0.0,                "  0.0 NM"},
    {"negative zero",       -0.0,               "  0.0 NM"},
    {"smallest",            5e-324,             "  0.0 NM"},
    {"under a tenth",       0.09,               "  0.0 NM"},
    {"just under one",      0.9999999999999999, "  0.9 NM"},
    {"truncated",           12.96,              " 12.9 NM"},
    {"whole",               100.0,              "100.0 NM"},
    {"highest shown",       999.99,             "999.9 NM"},
    {"just under 1000",     999.9999999999999,  "999.9 NM"},
    {"no distance",         -1.0,               "---.- NM"},
    // The three whole-mile columns hold 0 to 999; anything else shows dashes.
    {"1000",                1000.0,             "---.- NM"},
    {"beyond 32 bits",      4294967296.5,       "---.- NM"},
    {"small negative",      -0.05,              "---.- NM"},
    {"near minus one",      -1.0000000000000002,"---.- NM"},
    {"negative",            -12.5,              "---.- NM"},
    {"tiny negative",       -5e-324,            "---.- NM"},
    {"not a number",        kNaN,               "---.- NM"},
    {"infinite",            kInf,               "---.- NM"},
    {"minus infinite",      -kInf,              "---.- NM"},
    {"huge",                1e300,              "---.- NM"},
    {"huge negative",       -1e300,             "---.- NM"},
};
// clang-format on

TEST_F(DmeTest, DistanceTextOfEitherReceiverAndNav1Value) {
    for (const DistanceCase& c : kDistanceCases) {
        SCOPED_TRACE(c.name);
        var("SW_DME_SWAP", 0);
        receivers(c.distance, 100.0, 7.0, 100.0);
        EXPECT_EQ(distance(), c.text) << "NAV1";
        // The table holds NaN and -0.0, which EXPECT_EQ would reject or let through wrongly.
        EXPECT_TRUE(same(distance_value(), c.distance)) << distance_value();
        var("SW_DME_SWAP", 1);
        receivers(7.0, 100.0, c.distance, 100.0);
        EXPECT_EQ(distance(), c.text) << "NAV2";
        EXPECT_EQ(distance_value(), 7.0) << "the NAV1 distance, whichever receiver shows";
    }
}

// The -1.0 that means no distance goes first to the receiver not shown, then, with the switch
// turned, to NAV1, again not shown. Dashes in either half would mean the test for them looks at
// the wrong receiver.
TEST_F(DmeTest, NoDistanceOnTheOtherReceiverShowsNoDashes) {
    receivers(12.5, 140.0, -1.0, 0.0);
    EXPECT_EQ(distance(), " 12.5 NM");
    EXPECT_EQ(speed(), " 140 KT");
    var("SW_DME_SWAP", 1);
    receivers(-1.0, 0.0, 3.25, 90.0);
    // 3.25 is cut to 3.2.
    EXPECT_EQ(distance(), "  3.2 NM");
    EXPECT_EQ(speed(), "  90 KT");
    // The values still follow NAV1, so they carry its -1.0 and 0.0 while the texts show NAV2.
    EXPECT_EQ(distance_value(), -1.0);
    EXPECT_EQ(speed_value(), 0.0);
}

TEST_F(DmeTest, PowerOffEmptiesBothTextsAndKeepsTheNav1Values) {
    var("SW_DME_ON", 1);
    update(); // the first update powers the display; now it can be switched off
    for (double swap : {0.0, 1.0}) {
        SCOPED_TRACE(swap);
        var("SW_DME_ON", 0);
        var("SW_DME_SWAP", swap);
        // The speed is above 16 bits on purpose: 65736 must still come back as 200, which shows
        // that the number is worked out even with the power off.
        receivers(42.5, 65536.0 + 200.0, 3.0, 50.0);
        EXPECT_EQ(distance(), "");
        EXPECT_EQ(speed(), "");
        EXPECT_EQ(distance_value(), 42.5);
        EXPECT_EQ(speed_value(), 200.0);
        EXPECT_EQ(value("RadioDME", kPower), 0.0);
        for (const char* path : {kDistance, kSpeed}) {
            EXPECT_FALSE(element("RadioDME", path).hidden) << path << ": empty, never hidden";
            EXPECT_TRUE(element("RadioDME", path).drawn) << path;
        }
    }
    // The loop left the source at 1 and NAV2 at 3.0, so only the power has to change for the text
    // to return.
    var("SW_DME_ON", 1);
    update();
    EXPECT_EQ(distance(), "  3.0 NM") << "back at the next update, on NAV2";
}

struct SwitchCase {
    double value;
    double flag; // what the gauge makes of it
};

// The values are picked to catch a shortcut: 0.5 and 5e-324 would be lost by a conversion to a
// whole number, -1.0 by a test for above zero, and NaN by any ordered comparison. NaN is unequal
// to zero, so it counts as on.
TEST_F(DmeTest, AnySwitchValueButZeroCountsAsOn) {
    update(); // past the first update's write of SW_DME_ON
    // clang-format off
    const SwitchCase cases[] = {
        {0.0, 0}, {-0.0, 0}, {1.0, 1}, {0.5, 1}, {-1.0, 1}, {2.0, 1}, {5e-324, 1},
        {kNaN, 1}, {kInf, 1}, {-kInf, 1}, {1e300, 1},
    };
    // clang-format on
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.value);
        // The case before may have left the power off, which would empty the texts that tell the
        // source here.
        var("SW_DME_ON", 1);
        var("SW_DME_SWAP", c.value);
        receivers(1.5, 10.0, 2.5, 20.0);
        EXPECT_EQ(value("RadioDME", kSource), c.flag);
        EXPECT_EQ(distance(), c.flag == 1 ? "  2.5 NM" : "  1.5 NM");
        EXPECT_EQ(speed(), c.flag == 1 ? "  20 KT" : "  10 KT");
        // Back to NAV1, so that the second half depends on the power switch alone and expects 1.5.
        var("SW_DME_SWAP", 0);
        var("SW_DME_ON", c.value);
        update();
        EXPECT_EQ(value("RadioDME", kPower), c.flag);
        EXPECT_EQ(distance(), c.flag == 1 ? "  1.5 NM" : "");
    }
}

// The panel's 0 in SW_DME_ON is overwritten with 1 at the first update, while its 1 in SW_DME_SWAP
// is kept and already used by that same update, hence the NAV2 distance.
TEST_F(DmeTest, FirstUpdateRegistersBothAndPowersUpOnce) {
    var("SW_DME_ON", 0);
    var("SW_DME_SWAP", 1);
    receivers(1.5, 10.0, 2.5, 20.0);
    EXPECT_EQ(var("SW_DME_ON"), 1.0) << "written once at the first update";
    EXPECT_EQ(var("SW_DME_SWAP"), 1.0) << "the source is never written";
    EXPECT_EQ(distance(), "  2.5 NM");
    var("SW_DME_ON", 0);
    update();
    EXPECT_EQ(distance(), "");
    host->unload();
    // The placement from the set-up is still there after the unload, so this makes a second one,
    // read below with index 1.
    place({"RadioDME"});
    update(3);
    EXPECT_EQ(var("SW_DME_ON"), 0.0) << "neither a reload nor a second placement writes again";
    EXPECT_EQ(text("RadioDME", kDistance, 1), "") << "placements share the switches";
}

TEST_F(DmeTest, SourceSwitchIsRegisteredAtZeroWhenThePanelHasNone) {
    receivers(1.5, 10.0, 2.5, 20.0);
    EXPECT_EQ(var("SW_DME_SWAP"), 0.0);
    EXPECT_EQ(distance(), "  1.5 NM");
}

TEST_F(DmeTest, FailedReadsKeepTheLastFlags) {
    // Both reads fail from the very first update, so the flags can only hold their start values,
    // although SW_DME_SWAP is 1.
    host->set_calc_failures({"(L:SW_DME_ON, number)", "(L:SW_DME_SWAP, number)"});
    var("SW_DME_SWAP", 1);
    receivers(1.5, 10.0, 2.5, 20.0);
    EXPECT_EQ(distance(), "  1.5 NM") << "start values: powered, NAV1";
    // With the reads working again, the next update takes power off and source NAV2.
    host->set_calc_failures({});
    var("SW_DME_ON", 0);
    update();
    EXPECT_EQ(distance(), "");
    // Only the power read fails now, so the update still takes the source back to NAV1, which the
    // last check relies on.
    host->set_calc_failures({"(L:SW_DME_ON, number)"});
    var("SW_DME_ON", 1);
    var("SW_DME_SWAP", 0);
    update();
    EXPECT_EQ(distance(), "") << "power stays off while its read fails";
    var("SW_DME_SWAP", 1);
    // The new set replaces the old one: the power read works again and the text returns, while the
    // source keeps the 0 read one update earlier and ignores the 1 just written.
    host->set_calc_failures({"(L:SW_DME_SWAP, number)"});
    update();
    EXPECT_EQ(distance(), "  1.5 NM") << "the source stays NAV1 while its read fails";
}

TEST_F(DmeTest, ElectricalFailuresStopBothTextsOnly) {
    struct Case {
        int key;
        bool texts_drawn;
    };
    // Keys 20 and 21 stop the texts; 5 and 17 are there to show that other failures leave them
    // drawn. Each set replaces the one before, so the cases do not add up.
    const Case cases[] = {{20, false}, {21, false}, {5, true}, {17, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        host->set_failures({c.key});
        receivers(8.0, 90.0, 0.0, 0.0);
        EXPECT_EQ(element("RadioDME", kDistance).drawn, c.texts_drawn);
        EXPECT_EQ(element("RadioDME", kSpeed).drawn, c.texts_drawn);
        EXPECT_EQ(distance(), "  8.0 NM") << "the texts are still made";
        EXPECT_TRUE(element("RadioDME", kPower).drawn);
        EXPECT_TRUE(element("RadioDME", kSource).drawn);
        EXPECT_TRUE(element("RadioDME", "1").drawn);
    }
}

TEST_F(DmeTest, StationIdentifierIsNeverRead) {
    // A good reading comes first; the updates below must leave both texts as it made them.
    receivers(8.0, 90.0, 0.0, 0.0);
    for (double id : {kNaN, kInf, -kInf, 1e300, -0.0, 12345.0}) {
        token(355, id);
        update();
        EXPECT_EQ(distance(), "  8.0 NM");
        EXPECT_EQ(speed(), "  90 KT");
    }
}

TEST_F(DmeTest, ServicesOtherThanPreUpdateDoNothing) {
    std::string error;
    ASSERT_TRUE(host->load(error)) << error;
    // The list leaves out 6, the pre-update. The load above is needed because no update has run
    // yet, and the empty variable list afterwards shows that even the switches were not
    // registered.
    for (int s : {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 99, -1})
        ASSERT_TRUE(host->service(0, s, error)) << error;
    EXPECT_TRUE(host->vars().empty());
    update();
    host->unload(); // pre-kill leaves the panel's variables alone
    EXPECT_EQ(var("SW_DME_ON"), 1.0);
    EXPECT_EQ(var("SW_DME_SWAP"), 0.0);
}

// Both pictures of both icons are black, so the face shows through them in
// every state of the switches.
TEST_F(DmeTest, PicturesNeverCoverTheFace) {
    const sim::Bitmap* face = host->module().bitmap(312);
    ASSERT_NE(face, nullptr);
    struct Box {
        int x, y, w, h;
    };
    // The areas of the two icons on the face, in its pixels.
    const Box boxes[]        = {{365, 77, 62, 29}, {376, 33, 62, 34}};
    const double states[][2] = {{1, 0}, {1, 1}, {0, 0}, {0, 1}};
    update();
    for (const auto& st : states) {
        var("SW_DME_ON", st[0]);
        var("SW_DME_SWAP", st[1]);
        update();
        EXPECT_TRUE(element("RadioDME", kPower).drawn);
        sim::Image image;
        std::string error;
        // A new renderer for each state, so nothing kept from an earlier frame can stand in for
        // this one.
        ASSERT_TRUE(sim::HostRenderer(*host).render_placement(0, image, error)) << error;
        ASSERT_EQ(image.width, face->width);
        for (const Box& b : boxes)
            for (int y = b.y; y < b.y + b.h; ++y)
                for (int x = b.x; x < b.x + b.w; ++x) {
                    // The image has four bytes a pixel and the face three, so each needs its own
                    // step; only the colours are compared, not the fourth byte.
                    const uint8_t* got  = &image.rgba[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
                    const uint8_t* want = &face->rgb[(size_t(y) * size_t(face->width) + size_t(x)) * 3];
                    ASSERT_TRUE(got[0] == want[0] && got[1] == want[1] && got[2] == want[2])
                        << "power " << st[0] << " source " << st[1] << " at (" << x << ", " << y << ")";
                }
    }
}

// The stand-in faces fit every text the gauge writes; a wider font does not,
// and the host says so once per element, naming the gauge and the element.
TEST_F(DmeTest, TextsWiderThanTheirBoxesAreReportedOncePerElement) {
    // Declared before the renderer, which is given its address, so it is destroyed after it.
    std::ostringstream warnings;
    sim::HostRenderer renderer(*host);
    renderer.set_warnings(&warnings);
    receivers(12.4, 141.0, 0.0, 0.0);
    sim::Image image;
    std::string error;
    ASSERT_TRUE(renderer.render_placement(0, image, error)) << error;
    EXPECT_EQ(warnings.str(), "");
    EXPECT_TRUE(renderer.unfit_texts().empty());

    renderer.set_font_path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    // Six draws by two different calls, yet each element may be reported once.
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(renderer.render_placement(0, image, error)) << error;
        ASSERT_TRUE(renderer.render_all(image, error)) << error;
    }
    // " 12.4 NM" in the wider font overflows its 144 pixels.
    EXPECT_EQ(renderer.unfit_texts().count(std::string("RadioDME element ") + kDistance), 1u);
    // The expected output is built from the renderer's own list, so it does not fix which other
    // elements overflow. Comparing the whole stream makes a repeated or unrelated warning fail.
    std::string expected;
    for (const std::string& element : renderer.unfit_texts())
        expected += "avistack-sim: warning: the text of " + element +
                    " is wider than its box; it is cut at the box's right edge\n";
    EXPECT_EQ(warnings.str(), expected);
}

} // namespace
