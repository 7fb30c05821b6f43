// The transponder as the host drives it: code drums, the reply lamp's blink,
// the mode knob with its TST timer, failures and pre-kill.
#include "support/host_fixture.h"

#include <cmath>

namespace {

using avistack_test::HostTest;

// Element paths within RadioTrans. The drums nest, each path extending that of the digit to its
// right, while the lamp and the knob are siblings of the units drum.
const char* kUnits     = "1.1";
const char* kTens      = "1.1.1";
const char* kHundreds  = "1.1.1.1";
const char* kThousands = "1.1.1.1.1";
const char* kLamp      = "1.2";
const char* kKnob      = "1.3";

// SetUp places a single RadioTrans and runs no update itself, so a test can write the mode
// variable before the first update it asks for.
class TransponderTest : public HostTest {
  protected:
    void SetUp() override {
        HostTest::SetUp();
        place({"RadioTrans"});
    }
    // The lamp's value is 0 when lit and -1 when dark.
    double lamp() { return value("RadioTrans", kLamp); }
    double knob() { return value("RadioTrans", kKnob); }
    bool lamp_lit() { return element("RadioTrans", kLamp).drawn; }
    // Lamp values over n updates, one per tick.
    std::string lamp_pattern(int n) {
        std::string s;
        for (int i = 0; i < n; ++i) {
            update();
            // A lit tick gives '*' and a dark one '.', so a blink can be compared as a string.
            s += lamp() == 0.0 ? '*' : '.';
        }
        return s;
    }
    // Jumps the clock and updates once. The gauge sees nothing of the ticks in between, which lets
    // a test step over the one tick at which a timer would end.
    void at_tick(double t) {
        host->set_tick(t);
        update(1, false);
    }
};

TEST_F(TransponderTest, DrumsShowTheCodeDigits) {
    struct Case {
        double code;
        double thousands, hundreds, tens, units;
    };
    // The code reaches the gauge as a plain number with one digit in every four bits: 0x4567 is
    // 17767 and shows 4, 5, 6, 7.
    const Case cases[] = {
        {0x7700, 7, 7, 0, 0},
        {0x1200, 1, 2, 0, 0},
        {0x0000, 0, 0, 0, 0},
        {0x4567, 4, 5, 6, 7},
        // Nibbles above 9 pass through unchanged; bits above the code are not shown.
        {0xABCD, 10, 11, 12, 13},
        {0x71234, 1, 2, 3, 4},
    };
    for (const Case& c : cases) {
        token(38, c.code);
        update();
        SCOPED_TRACE(testing::Message() << std::hex << static_cast<long>(c.code));
        EXPECT_EQ(value("RadioTrans", kThousands), c.thousands);
        EXPECT_EQ(value("RadioTrans", kHundreds), c.hundreds);
        EXPECT_EQ(value("RadioTrans", kTens), c.tens);
        EXPECT_EQ(value("RadioTrans", kUnits), c.units);
    }
}

TEST_F(TransponderTest, KnobFollowsThePanelVariableWithoutWritingIt) {
    // Fractions and negative values come through uncut. Position 4 is not among them because the
    // test timer can make the knob show 3 there.
    const double positions[] = {0, 1, 2, 3, 0.5, -1};
    for (double k : positions) {
        var("SW_TRANS_POS", k);
        update();
        EXPECT_EQ(knob(), k);
        EXPECT_EQ(var("SW_TRANS_POS"), k);
    }
}

TEST_F(TransponderTest, KnobStartsWhereThePanelVariableStands) {
    // Written ahead of the update, so a gauge that started at 0 and stored that would fail.
    var("SW_TRANS_POS", 3);
    update();
    EXPECT_EQ(knob(), 3.0);
    EXPECT_EQ(var("SW_TRANS_POS"), 3.0);
}

TEST_F(TransponderTest, KnobPicturesOutsideTheFivePositionsAreNotDrawn) {
    // 4.5 is not drawn although its whole part is 4: the upper limit applies to the value before
    // it is cut to a picture number.
    const std::pair<double, bool> cases[] = {{0, true}, {4, true}, {-1, false}, {5, false}, {4.5, false}};
    for (const auto& c : cases) {
        var("SW_TRANS_POS", c.first);
        host->set_tick(100); // away from the test timer's expiry
        update(1, false);
        EXPECT_EQ(element("RadioTrans", kKnob).drawn, c.second) << c.first;
    }
}

// A fractional position shows the knob of its whole part; the reply lamp goes
// by the value itself: dark up to SBY (1), blinking above it but for TST.
TEST_F(TransponderTest, FractionalPositionsShowTheKnobOfTheirWholePart) {
    struct Case {
        double position;
        int picture; // -1: no knob
        const char* lamp;
    };
    const std::string blink = std::string(25, '*') + std::string(56, '.');
    const Case cases[]      = {
             {0.5, 0, "dark"},  {1.5, 1, "blink"},  {2.5, 2, "blink"},
             {3.5, 3, "blink"}, {3.99, 3, "blink"}, {4.5, -1, "blink"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // A pass through position 1 makes every pattern begin at the first lit tick, whatever
        // phase the case before left behind.
        var("SW_TRANS_POS", 1);
        update(); // idles the reply timer
        var("SW_TRANS_POS", c.position);
        std::string pattern = lamp_pattern(81);
        EXPECT_EQ(element("RadioTrans", kKnob).picture, c.picture);
        EXPECT_EQ(element("RadioTrans", kKnob).drawn, c.picture >= 0);
        EXPECT_EQ(pattern, std::string(c.lamp) == "dark" ? std::string(81, '.') : blink);
    }
}

TEST_F(TransponderTest, LampIsDarkAtOffAndStandby) {
    for (double k : {0.0, 1.0, -3.0}) {
        var("SW_TRANS_POS", k);
        // A hundred updates outlast a full 81-tick cycle, so a blink could not hide in a dark
        // stretch.
        EXPECT_EQ(lamp_pattern(100), std::string(100, '.')) << k;
        EXPECT_FALSE(lamp_lit());
    }
}

TEST_F(TransponderTest, LampBlinksAtOnAndAltEvery81Ticks) {
    for (double k : {2.0, 3.0}) {
        SCOPED_TRACE(k);
        var("SW_TRANS_POS", 1);
        update(); // idles the reply timer
        var("SW_TRANS_POS", k);
        // Lit while 0 to 24 ticks have elapsed, dark from 25 to 80. At 80 the timer only goes
        // idle, and the next update starts it again, which makes the period 81.
        std::string cycle = std::string(25, '*') + std::string(56, '.');
        EXPECT_EQ(lamp_pattern(3 * 81), cycle + cycle + cycle);
    }
}

TEST_F(TransponderTest, TwoPlacementsInOneTickShortenThePeriodTo80) {
    place({"RadioTrans"});
    var("SW_TRANS_POS", 2);
    std::string s;
    for (int i = 0; i < 160; ++i) {
        update();
        s += value("RadioTrans", kLamp, 1) == 0.0 ? '*' : '.';
    }
    // Both placements share one reply timer. At 80 elapsed ticks the first placement idles it and
    // the second, updated in the same tick, starts it again at once, so the idle tick is lost and
    // the dark part is 55.
    std::string cycle = std::string(25, '*') + std::string(55, '.');
    EXPECT_EQ(s, cycle + cycle);
}

TEST_F(TransponderTest, MissedPeriodEndRunsThroughTheEightBitWrap) {
    var("SW_TRANS_POS", 2);
    at_tick(0); // timer starts at 0
    // Elapsed time is the low byte of the tick difference, read as signed. No update falls on tick
    // 80, so the end is missed: tick 128 reads -128, which is below 25 and so lit, 280 reads 24,
    // and only 336 reads 80 again.
    const std::pair<double, double> steps[] = {
        {79, -1},  {81, -1},  {127, -1}, // dark while Elapsed runs to 127
        {128, 0},  {255, 0},             // lit while it is negative
        {256, 0},  {280, 0},             // and again from 0 to 24
        {281, -1}, {336, -1},            // 80 exactly: idle
        {337, 0},                        // a new cycle starts here
        {361, 0},  {362, -1},
    };
    for (const auto& s : steps) {
        at_tick(s.first);
        EXPECT_EQ(lamp(), s.second) << "tick " << s.first;
    }
}

TEST_F(TransponderTest, TestPositionLightsTheLampAndDropsToAltOncePer25Ticks) {
    var("SW_TRANS_POS", 4);
    std::string knob_pattern, lamp_seen;
    for (int i = 0; i < 75; ++i) {
        update();
        knob_pattern += knob() == 4.0 ? 'T' : (knob() == 3.0 ? 'A' : '?');
        lamp_seen += lamp() == 0.0 ? '*' : '.';
    }
    // The timer starts at tick 0 and expires at 24, where the knob shows 3 for one update. The
    // panel variable still holds 4, so the next update reads TST again and starts a new count.
    std::string cycle = std::string(24, 'T') + "A";
    EXPECT_EQ(knob_pattern, cycle + cycle + cycle);
    EXPECT_EQ(lamp_seen, std::string(75, '*'));
    EXPECT_EQ(var("SW_TRANS_POS"), 4.0);
}

TEST_F(TransponderTest, ReturnToTestKeepsCountingFromTheFirstStart) {
    var("SW_TRANS_POS", 4);
    update(10); // test timer started at tick 0, now at tick 10
    // Leaving TST neither stops nor restarts the timer. Had the return at tick 15 started it
    // afresh, the drop would come at tick 39 instead of 24.
    var("SW_TRANS_POS", 2);
    update(5);
    var("SW_TRANS_POS", 4);
    std::string knob_pattern;
    for (int i = 0; i < 12; ++i) {
        update();
        knob_pattern += knob() == 4.0 ? 'T' : 'A';
    }
    // Ticks 15 to 26: expiry at tick 24, then a fresh start at 25.
    EXPECT_EQ(knob_pattern, "TTTTTTTTTATT");
}

TEST_F(TransponderTest, ExpiredTestStaysAtAltWhileTheReadFails) {
    var("SW_TRANS_POS", 4);
    update(25); // the 25th update expires the test timer
    ASSERT_EQ(knob(), 3.0);
    // With a working read the next update would fetch 4 and put the knob back to TST. While the
    // read fails, the knob keeps the 3 that the expiry gave it.
    host->set_calc_failures({"(L:SW_TRANS_POS, number)"});
    std::string s = lamp_pattern(81);
    EXPECT_EQ(knob(), 3.0);
    // The expiry left the reply timer idle: a fresh blink cycle.
    EXPECT_EQ(s, std::string(25, '*') + std::string(56, '.'));
}

TEST_F(TransponderTest, KnobAboveTestDropsWhenTheIdleTimerReads24) {
    var("SW_TRANS_POS", 5);
    for (int t = 0; t < 300; ++t) {
        at_tick(t);
        // Above 4 the timer is not started, and its idle state counts as a start at tick -1. The
        // low byte of t + 1 is 24 at ticks 23 and 279, and there the knob drops to 3, the one
        // value here that has a picture.
        bool expiry = ((t + 1) & 0xFF) == 24;
        EXPECT_EQ(knob(), expiry ? 3.0 : 5.0) << "tick " << t;
        EXPECT_EQ(element("RadioTrans", kKnob).drawn, expiry) << "tick " << t;
    }
}

TEST_F(TransponderTest, FailuresActThroughTheElementTable) {
    struct Case {
        int key;
        bool drums_turn, lamp_drawn;
    };
    // Key 17 takes out the lamp alone, 20 and 21 also hold the drums, and 5 affects neither.
    const Case cases[] = {{17, true, false}, {20, false, false}, {21, false, false}, {5, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Failures are cleared first so that the drums turn to 1234 and give a known start. After
        // the failure, drums that still turn show 5 and 0 at the ends of 5670, and held ones keep
        // 1 and 4.
        host->set_failures({});
        // TST keeps the lamp lit without blinking, so an undrawn lamp can only come from the
        // failure.
        var("SW_TRANS_POS", 4);
        token(38, 0x1234);
        update();
        host->set_failures({c.key});
        token(38, 0x5670);
        update();
        EXPECT_EQ(value("RadioTrans", kThousands), c.drums_turn ? 5.0 : 1.0);
        EXPECT_EQ(value("RadioTrans", kUnits), c.drums_turn ? 0.0 : 4.0);
        EXPECT_TRUE(element("RadioTrans", kUnits).drawn);
        EXPECT_EQ(element("RadioTrans", kLamp).drawn, c.lamp_drawn);
        EXPECT_TRUE(element("RadioTrans", kKnob).drawn);
        EXPECT_TRUE(element("RadioTrans", "1").drawn);
    }
}

TEST_F(TransponderTest, PreKillReleasesVariablesAndKeepsTheLatch) {
    var("SW_TRANS_POS", 3);
    update();
    // The unload clears the variables, but the latch that registers them once stays set. The
    // update after it therefore runs with no variable, and the knob reads 0 instead of 3.
    host->unload();
    EXPECT_TRUE(host->vars().empty());
    update();
    EXPECT_TRUE(host->vars().empty()) << "a later load does not register the variable again";
    EXPECT_EQ(knob(), 0.0) << "the knob goes on reading the variable";
}

// Releasing the named variables clears every panel variable, the other
// gauges' switches too; their latches have fired in this load, so a later
// placement reads 0 from each switch until something writes it again.
TEST_F(TransponderTest, PreKillClearsEveryGaugesSwitchesUntilWrittenAgain) {
    place({"RadioCom2Nav2", "RadioAdf"});
    token(870, 0x2485);
    update();
    // Both radios' later blanking proves something only if the switches were on before the unload,
    // hence the fatal checks here.
    ASSERT_EQ(var("SW_COM2_ON"), 1.0);
    ASSERT_TRUE(element("RadioCom2Nav2", "1.1.1.1.1.1").drawn);
    host->unload();
    EXPECT_TRUE(host->vars().empty());
    update();
    EXPECT_TRUE(host->vars().empty()) << "nothing registers or switches on again";
    EXPECT_TRUE(element("RadioCom2Nav2", "1.1.1.1.1.1").hidden) << "COM2 reads 0: off";
    EXPECT_TRUE(element("RadioCom2Nav2", "1.1").hidden) << "NAV2 reads 0: off";
    EXPECT_EQ(text("RadioAdf", "1.1"), "") << "the ADF reads 0: blank";
    // One switch alone is written, to show that each radio follows its own: NAV2 stays hidden.
    var("SW_COM2_ON", 1);
    update();
    EXPECT_TRUE(element("RadioCom2Nav2", "1.1.1.1.1.1").drawn) << "a switch written again powers its radio";
    EXPECT_TRUE(element("RadioCom2Nav2", "1.1").hidden);
}

TEST_F(TransponderTest, ServicesOtherThanUpdateAndKillChangeNothing) {
    std::string error;
    ASSERT_TRUE(host->load(error)) << error;
    // The list runs from 0 to 13 without 6 and 12, the update and kill services, and adds two
    // values outside that range. No update has run yet, so a registered variable could only come
    // from one of these calls.
    for (int s : {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 13, 99, -1})
        ASSERT_TRUE(host->service(0, s, error)) << error;
    EXPECT_TRUE(host->vars().empty()) << "the latch waits for the first pre-update";
    update();
    EXPECT_EQ(var("SW_TRANS_POS"), 0.0);
}

TEST_F(TransponderTest, HostileKnobValuesAreHandled) {
    const double values[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -0.0};
    for (double k : values) {
        var("SW_TRANS_POS", k);
        update(30);
        double shown = knob();
        // NaN equals nothing, itself included, so it needs its own test. A 3 is accepted for every
        // value because the test timer's expiry can drop a knob above TST to ALT within the 30
        // updates.
        EXPECT_TRUE(std::isnan(k) ? (std::isnan(shown) || shown == 3.0) : (shown == k || shown == 3.0)) << k;
    }
}

} // namespace
