// The fuel-flow computer as the host drives it: the flow display, the five
// functions of the lower display, the lamp row, the STEP and AUTO buttons
// with their pressed pictures, the reference capture, GPS reads, failures
// and hostile values.
#include "support/host_fixture.h"

#include <cmath>
#include <cstdlib>

namespace {

using avistack_test::HostTest;

// Paths of elements within the gauge, as value(), text() and element() take them. They share the
// prefix "1", which is itself the path of an element that the failure test checks.
const char* kGauge    = "FuelFlow";
const char* kLamps    = "1.1";
const char* kStep     = "1.2";
const char* kAuto     = "1.3";
const char* kFlow     = "1.4";
const char* kFunction = "1.5";

// The two displays take flow from different tokens: kDisplayToken drives the upper display, while
// kFlowToken enters the lower display's computations. Setting one leaves the other at its old
// value, so a test has to set the one its display reads.
const int kFlowToken     = 137;
const int kDisplayToken  = 138;
const int kQuantityToken = 386;

const char* kDistance = "GPS WP DISTANCE";
const char* kActive   = "GPS IS ACTIVE WAY POINT";
const char* kSpeed    = "GPS GROUND SPEED";

// The host matches failures by exact text, so the spacing counts. The ground speed text has two
// spaces after the comma, and with one of them removed the failure would no longer hit the gauge's
// read.
const char* kDistanceExpression = "(A:GPS WP DISTANCE, nmiles)";
const char* kActiveExpression   = "(A:GPS IS ACTIVE WAY POINT, bool)";
const char* kSpeedExpression    = "(A:GPS GROUND SPEED,  knots)";

const double kNan = std::nan("");
const double kInf = HUGE_VAL;

// The values are the lamp row's values in STEP order, and they also index the expected[] array in
// the hostile value test. Reordering them breaks both uses.
enum Mode { USD = 0, REM = 1, HM = 2, REQ = 3, RES = 4 };

// Same value, NaN equal to NaN and the sign of zero counted.
bool same(double a, double b) {
    // NaN compares unequal even to itself, so two NaNs need their own branch before the
    // comparison.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    // 0.0 == -0.0 is true, so the sign bit is compared as well; otherwise a token of -0.0 that
    // came back as 0.0 would pass.
    return a == b && std::signbit(a) == std::signbit(b);
}

// Drives one placed gauge through tokens, simulation variables and clicks. Inputs are set first
// and show up on the displays at the next update, whereas AUTO takes the reference at the click
// itself, so the order of token() and press_auto() matters. The function, the button flags and the
// reference carry over between the cases of a test's loop.
class FuelFlowTest : public HostTest {
  protected:
    // The gauge is placed but not yet updated, so a test can still choose the quantity that the
    // first load captures as the reference.
    void SetUp() override {
        HostTest::SetUp();
        place({kGauge});
    }
    void click(int x, int y, int placement = 0) {
        std::string error;
        // A failed ASSERT in a helper returns from the helper only; the calling test records the
        // failure and runs on.
        ASSERT_TRUE(host->click(host->find_placement(kGauge, placement), x, y, 0, error)) << error;
    }
    // The coordinates of both presses are the top left corners of the button rectangles, so these
    // helpers also depend on that edge being inside.
    void press_step() { click(100, 328); }
    void press_auto() { click(245, 328); }
    // Presses STEP until the lamp row shows the function.
    void select(int mode) {
        // The lamp row shows the state of the last update, so it is refreshed before it is
        // compared. This also brings in tokens and variables the caller has just set, even when no
        // press is needed.
        update();
        // At most four presses reach any function from any other, for instance REM to USD by way
        // of 2, 3 and 4. The bound ends the loop if STEP stops working, and the assertion below
        // then reports it. The presses also toggle STEP's pressed flag, so its picture is not a
        // known state afterwards.
        for (int i = 0; i < 5 && value(kGauge, kLamps) != mode; ++i) {
            press_step();
            update();
        }
        ASSERT_EQ(value(kGauge, kLamps), mode);
    }
    void gps(double distance, double active, double speed) {
        host->set_sim_var(kDistance, distance);
        host->set_sim_var(kActive, active);
        host->set_sim_var(kSpeed, speed);
    }
    // Sets the reference through AUTO, then the quantity and flow.
    void fuel(double reference, double quantity, double flow) {
        // The quantity token stands in for the reference while AUTO is pressed and is then
        // overwritten. With fuel(80, 72.5, 10) AUTO captures 80, the quantity falls to 72.5, and
        // the used function shows 7.50.
        token(kQuantityToken, reference);
        press_auto();
        token(kQuantityToken, quantity);
        token(kFlowToken, flow);
    }
    std::string function_text() { return text(kGauge, kFunction); }
    double picture(const char* button) { return value(kGauge, button); }
    // Fixes the tick before updating, so a timer test can name exactly the ticks at which the
    // button is evaluated.
    void at_tick(double t) {
        host->set_tick(t);
        update(1, false);
    }
};

// The text is token / 6 with one decimal, padded to four characters. Halves tell the rounding
// apart: 1.5 / 6 is exactly 0.25 and must show 0.3, where rounding to even would give 0.2.
// Overlong texts lose their tail, so 600 gives 100.0 and shows "100.", and 1e300 shows just its
// first four digits.
TEST_F(FuelFlowTest, UpperDisplayShowsTheFlowDividedBySix) {
    struct Case {
        double token;
        const char* text;
    };
    // clang-format off
    const Case cases[] = {
        {90.0,   "15.0"},
        {30.0,   " 5.0"},
        {0.0,    " 0.0"},
        {-59.4,  "-9.9"},
        {599.4,  "99.9"},
        // Exact halves round away from zero.
        {1.5,    " 0.3"},
        {4.5,    " 0.8"},
        {-1.5,   "-0.3"},
        // Longer texts are cut at the display's four characters.
        {600.0,  "100."},
        {-60.0,  "-10."},
        {1e300,  "1666"},
        {kNan,   " NaN"},
        {kInf,   " Inf"},
        {-kInf,  "-Inf"},
        {-0.0,   "-0.0"},
    };
    // clang-format on
    for (const Case& c : cases) {
        token(kDisplayToken, c.token);
        update();
        EXPECT_EQ(text(kGauge, kFlow), c.text) << c.token;
        // The returned value is the plain quotient, neither rounded nor cut: a token of 600
        // returns 100.0 although the text reads "100.", and NaN, infinity and -0.0 come through
        // unchanged.
        EXPECT_TRUE(same(value(kGauge, kFlow), c.token / 6.0))
            << c.token << " returned " << value(kGauge, kFlow);
    }
}

struct FunctionCase {
    const char* name;
    int mode;
    // The range is tested before rounding: a quantity of 99.991 shows dashes although it would
    // round to 99.99. A flow of zero blanks all five functions, while a negative one still allows
    // used and remaining.
    double reference, quantity, flow;
    double distance, active, speed;
    const char* text;
};

// clang-format off
const FunctionCase kFunctionCases[] = {
//   name                          mode reference quantity flow    distance active speed   text
    {"used",                       USD, 80.0,     72.5,    10.0,   0.0,     0.0,   0.0,    " 7.50"},
    {"used right after AUTO",      USD, 72.5,     72.5,    10.0,   0.0,     0.0,   0.0,    " 0.00"},
    {"used, fuel added",           USD, 70.0,     72.5,    10.0,   0.0,     0.0,   0.0,    "--.--"},
    {"used, negative flow",        USD, 80.0,     72.5,    -3.0,   0.0,     0.0,   0.0,    " 7.50"},
    {"used, no flow",              USD, 80.0,     72.5,    0.0,    0.0,     0.0,   0.0,    "--.--"},
    {"used, above the display",    USD, 200.0,    72.5,    10.0,   0.0,     0.0,   0.0,    "--.--"},
    {"remaining",                  REM, 0.0,      42.0,    10.0,   0.0,     0.0,   0.0,    "42.00"},
    {"remaining 99.99",            REM, 0.0,      99.99,   10.0,   0.0,     0.0,   0.0,    "99.99"},
    {"remaining 99.991",           REM, 0.0,      99.991,  10.0,   0.0,     0.0,   0.0,    "--.--"},
    {"remaining 120",              REM, 0.0,      120.0,   10.0,   0.0,     0.0,   0.0,    "--.--"},
    {"remaining, half rounds up",  REM, 0.0,      0.125,   10.0,   0.0,     0.0,   0.0,    " 0.13"},
    {"remaining, half of 10.625",  REM, 0.0,      10.625,  10.0,   0.0,     0.0,   0.0,    "10.63"},
    {"remaining, just below half", REM, 0.0,      99.985,  10.0,   0.0,     0.0,   0.0,    "99.98"},
    {"remaining, negative flow",   REM, 0.0,      42.0,    -3.0,   0.0,     0.0,   0.0,    "42.00"},
    {"remaining, no flow",         REM, 0.0,      42.0,    0.0,    0.0,     0.0,   0.0,    "--.--"},
    {"remaining, negative",        REM, 0.0,      -1.0,    10.0,   0.0,     0.0,   0.0,    "--.--"},
    {"endurance 2.5 h",            HM,  0.0,      50.0,    20.0,   0.0,     0.0,   0.0,    " 2.30"},
    {"endurance 2 h 51",           HM,  0.0,      30.0,    10.5,   0.0,     0.0,   0.0,    " 2.51"},
    {"endurance 1.59994",          HM,  0.0,      1.9999,  1.0,    0.0,     0.0,   0.0,    " 1.60"},
    {"endurance 99 h 60",          HM,  0.0,      199.99,  2.0,    0.0,     0.0,   0.0,    "99.60"},
    {"endurance 100 h",            HM,  0.0,      200.0,   2.0,    0.0,     0.0,   0.0,    "--.--"},
    {"endurance, huge",            HM,  0.0,      1e12,    1e-3,   0.0,     0.0,   0.0,    "--.--"},
    {"endurance, negative flow",   HM,  0.0,      50.0,    -20.0,  0.0,     0.0,   0.0,    "--.--"},
    {"endurance, no flow",         HM,  0.0,      50.0,    0.0,    0.0,     0.0,   0.0,    "--.--"},
    {"endurance, empty",           HM,  0.0,      0.0,     20.0,   0.0,     0.0,   0.0,    " 0.00"},
    {"required",                   REQ, 0.0,      20.0,    12.0,   100.0,   1.0,   150.0,  " 8.00"},
    {"required, active 0.5",       REQ, 0.0,      20.0,    12.0,   100.0,   0.5,   150.0,  " 8.00"},
    {"required, active -1",        REQ, 0.0,      20.0,    12.0,   100.0,   -1.0,  150.0,  " 8.00"},
    {"required, no waypoint",      REQ, 0.0,      20.0,    12.0,   100.0,   0.0,   150.0,  "--.--"},
    {"required, no flow",          REQ, 0.0,      20.0,    0.0,    100.0,   1.0,   150.0,  "--.--"},
    {"required, negative flow",    REQ, 0.0,      20.0,    -12.0,  100.0,   1.0,   150.0,  "--.--"},
    {"required, standing still",   REQ, 0.0,      20.0,    12.0,   100.0,   1.0,   0.0,    "--.--"},
    {"required, at the waypoint",  REQ, 0.0,      20.0,    12.0,   0.0,     1.0,   0.0,    "--.--"},
    {"required, above display",    REQ, 0.0,      20.0,    12.0,   2000.0,  1.0,   150.0,  "--.--"},
    {"reserve",                    RES, 0.0,      20.0,    12.0,   100.0,   1.0,   150.0,  "12.00"},
    {"reserve, short",             RES, 0.0,      5.0,     12.0,   100.0,   1.0,   150.0,  "--.--"},
    {"reserve, exactly enough",    RES, 0.0,      8.0,     12.0,   100.0,   1.0,   150.0,  " 0.00"},
    {"reserve, active 0.5",        RES, 0.0,      20.0,    12.0,   100.0,   0.5,   150.0,  "12.00"},
    {"reserve, active -1",         RES, 0.0,      20.0,    12.0,   100.0,   -1.0,  150.0,  "12.00"},
    {"reserve, no waypoint",       RES, 0.0,      20.0,    12.0,   100.0,   0.0,   150.0,  "--.--"},
    {"reserve, no flow",           RES, 0.0,      20.0,    0.0,    100.0,   1.0,   150.0,  "--.--"},
    {"reserve, negative flow",     RES, 0.0,      20.0,    -12.0,  100.0,   1.0,   150.0,  "--.--"},
    {"reserve, standing still",    RES, 0.0,      20.0,    12.0,   100.0,   1.0,   0.0,    "--.--"},
    {"reserve, above display",     RES, 0.0,      120.0,   12.0,   100.0,   1.0,   150.0,  "--.--"},
};
// clang-format on

TEST_F(FuelFlowTest, LowerDisplayComputesEachFunction) {
    for (const FunctionCase& c : kFunctionCases) {
        SCOPED_TRACE(c.name);
        // All inputs go in before select(), because its first update is the only one when the lamp
        // already shows the wanted function.
        fuel(c.reference, c.quantity, c.flow);
        gps(c.distance, c.active, c.speed);
        select(c.mode);
        EXPECT_EQ(function_text(), c.text);
        // The return value does not follow the selected function or the text; it stays the
        // quantity even when the display shows dashes.
        EXPECT_EQ(value(kGauge, kFunction), c.quantity) << "the lower display returns the quantity";
    }
}

// A failed read acts as the value 0, which has a different effect for each variable. Distance 0
// needs no fuel, so required is 0.00 and reserve is the full 20.00. A zero waypoint flag or a zero
// ground speed gives dashes in both functions.
TEST_F(FuelFlowTest, FailedGpsReadsCountAsZero) {
    struct Case {
        const char* name;
        const char* failing;
        const char* required;
        const char* reserve;
    };
    // clang-format off
    const Case cases[] = {
        {"none",         nullptr,             " 8.00", "12.00"},
        {"distance",     kDistanceExpression, " 0.00", "20.00"},
        {"active",       kActiveExpression,   "--.--", "--.--"},
        {"ground speed", kSpeedExpression,    "--.--", "--.--"},
    };
    // clang-format on
    fuel(0.0, 20.0, 12.0);
    gps(100.0, 1.0, 150.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Failures are lifted first so that each case starts from a good read of 8.00. If the
        // gauge kept its last good value when a read fails, the later check would still see 8.00
        // and catch it.
        host->set_calc_failures({});
        select(REQ);
        ASSERT_EQ(function_text(), " 8.00") << "a good read first";
        if (c.failing != nullptr) host->set_calc_failures({c.failing});
        update();
        EXPECT_EQ(function_text(), c.required);
        select(RES);
        EXPECT_EQ(function_text(), c.reserve);
    }
}

TEST_F(FuelFlowTest, GpsExpressionsAreTheExactTexts) {
    // The host fails every text it is told to; a near miss would still read.
    fuel(0.0, 20.0, 12.0);
    gps(100.0, 1.0, 150.0);
    // The first text has one space after the comma where the gauge uses two, and the second has
    // none where it uses one. Neither failure may touch the gauge's reads.
    host->set_calc_failures({"(A:GPS GROUND SPEED, knots)", "(A:GPS WP DISTANCE,nmiles)"});
    select(REQ);
    EXPECT_EQ(function_text(), " 8.00");
    // The exact text does blank the function, which shows that the good reading above came from
    // the differing spaces and not from failures being ignored.
    host->set_calc_failures({kSpeedExpression});
    update();
    EXPECT_EQ(function_text(), "--.--");
}

TEST_F(FuelFlowTest, StepCyclesThroughTheFiveFunctionsOneLampAtATime) {
    update();
    std::string lamps;
    // Eleven rounds record two full cycles and one more step, so the wrap from 4 to 0 is seen
    // twice. The lamp is noted before the press, which makes the first digit the starting
    // function.
    for (int i = 0; i < 11; ++i) {
        const sim::ElementState& row = element(kGauge, kLamps);
        // The picture index has to equal the function number, so one picture of the row stands for
        // each function.
        EXPECT_EQ(row.picture, static_cast<int>(row.value));
        EXPECT_TRUE(row.drawn);
        lamps += std::to_string(row.picture);
        press_step();
        update();
    }
    EXPECT_EQ(lamps, "01234012340");
}

// Both rectangles are 60 wide and 30 high, with the far edge outside: STEP takes x 100 to 159 and
// y 328 to 357, AUTO x 245 to 304 at the same height. The corner cases lie on the last pixel
// inside, and 160, 358 and 305 on the first one outside.
TEST_F(FuelFlowTest, ClicksActOnlyInsideTheButtonRectangles) {
    struct Case {
        int x, y;
        int mode_step; // what STEP has done to the function after the click
        bool auto_pressed;
    };
    // clang-format off
    const Case cases[] = {
        {100, 328, 1, false}, {159, 357, 1, false}, // STEP's corners
        {245, 328, 0, true},  {304, 357, 0, true},  // AUTO's corners
        {160, 340, 0, false}, {99, 340, 0, false},  // the pictures' last column and beyond
        {130, 358, 0, false}, {305, 340, 0, false}, {200, 200, 0, false},
    };
    // clang-format on
    double t = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        t += 100.0; // the last case's pressed picture has run out
        at_tick(t);
        // The old function is read before the click because the cases run on one gauge and STEP
        // keeps advancing it.
        double before = value(kGauge, kLamps);
        click(c.x, c.y);
        update();
        // fmod wraps the expected function, so a step from 4 gives 5, which becomes 0.
        EXPECT_EQ(value(kGauge, kLamps), std::fmod(before + c.mode_step, 5.0));
        // mode_step doubles as the expected picture: a click that advances the function by 1 also
        // shows picture 1, and any other click leaves 0.
        EXPECT_EQ(picture(kStep), c.mode_step);
        EXPECT_EQ(picture(kAuto), c.auto_pressed ? 1.0 : 0.0);
        // Hovering has to agree with clicking: the hand cursor shows at exactly the points where a
        // click acts.
        sim::Hover h = host->hover(0, c.x, c.y, false);
        EXPECT_EQ(h.cursor, c.mode_step != 0 || c.auto_pressed ? CURSOR_HAND : CURSOR_NONE);
        EXPECT_EQ(h.help_id, 0u);
    }
}

TEST_F(FuelFlowTest, HeldButtonsDoNotRepeat) {
    token(kQuantityToken, 30.0);
    token(kFlowToken, 10.0);
    update();
    std::string error;
    // The 10 replaces the 0 that the click() helper passes and makes this a held press. A
    // repeating button would step the lamp beyond 1.
    ASSERT_TRUE(host->click(0, 130, 340, 10, error)) << error;
    // No update() stands between the press and this check, so the lamp has to change while the
    // button is held.
    EXPECT_EQ(value(kGauge, kLamps), 1.0);
    token(kQuantityToken, 25.0);
    ASSERT_TRUE(host->click(0, 275, 340, 10, error)) << error;
    token(kQuantityToken, 20.0);
    select(USD);
    // The reference is the 25 present during the hold, so 25 - 20 = 5.00. The presses made by
    // select() go to STEP and leave the reference alone.
    EXPECT_EQ(function_text(), " 5.00") << "AUTO captured once, at the press";
}

TEST_F(FuelFlowTest, LowerDisplayReadsOnlyItsFirstSource) {
    token(kQuantityToken, 30.0);
    token(kFlowToken, 10.0);
    select(REM);
    // REM shows the quantity directly, so any influence from the two other tokens would change the
    // 30.00 at once. The list includes zero, a negative, a huge value and NaN, in case such a
    // value were taken as a sign to switch sources.
    for (double v : {0.0, 1e300, kNan, -1.0}) {
        token(423, v);
        token(832, v);
        update();
        EXPECT_EQ(function_text(), "30.00") << v;
        EXPECT_EQ(value(kGauge, kFunction), 30.0) << v;
    }
}

// Both buttons follow one pattern with their own flag and timer.
struct Button {
    const char* path;
    int x, y;
    int advances; // functions a click moves on
};
const Button kButtons[] = {{kStep, 100, 328, 1}, {kAuto, 245, 328, 0}};

// The click comes at tick 10, but the timer starts at the next update, tick 20. Elapsed is then 0,
// 1 and 2 at ticks 20 to 22, which show pressed, and 3 at tick 23, which releases. Counting from
// the click would give 10 at the first update and never show the picture.
TEST_F(FuelFlowTest, ButtonShowsPressedWhileElapsedIsZeroToTwo) {
    for (const Button& b : kButtons) {
        SCOPED_TRACE(b.path);
        at_tick(10);
        EXPECT_EQ(picture(b.path), 0.0);
        click(b.x, b.y);
        std::string seen;
        for (double t : {20.0, 21.0, 22.0, 23.0, 24.0})
            at_tick(t), seen += picture(b.path) == 1.0 ? 'P' : 'r';
        EXPECT_EQ(seen, "PPPrr") << "the timer starts at the first update after the click";
        EXPECT_TRUE(element(kGauge, b.path).drawn);
    }
}

// STEP's timer starts at tick 1 and AUTO's at tick 2, each at the first update after its click.
// STEP therefore reaches 3 at tick 4 and AUTO at tick 5. A shared timer would release both
// together.
TEST_F(FuelFlowTest, ButtonsTimeIndependently) {
    at_tick(0);
    press_step();
    at_tick(1);
    press_auto();
    std::string step, automatic;
    for (double t : {2.0, 3.0, 4.0, 5.0}) {
        at_tick(t);
        step += picture(kStep) == 1.0 ? 'P' : 'r';
        automatic += picture(kAuto) == 1.0 ? 'P' : 'r';
    }
    EXPECT_EQ(step, "PPrr");
    EXPECT_EQ(automatic, "PPPr");
}

TEST_F(FuelFlowTest, SecondClickWithinThreeTicksReleasesTheButton) {
    for (const Button& b : kButtons) {
        SCOPED_TRACE(b.path);
        at_tick(100);
        double mode = value(kGauge, kLamps);
        click(b.x, b.y);
        at_tick(101);
        EXPECT_EQ(picture(b.path), 1.0);
        click(b.x, b.y);
        at_tick(102);
        EXPECT_EQ(picture(b.path), 0.0) << "the second click toggles the flag back";
        // The second click only cancels the picture; its action still counts, so STEP has moved on
        // by two functions.
        EXPECT_EQ(value(kGauge, kLamps), std::fmod(mode + 2 * b.advances, 5.0));
        // The released update idled the timer: a click much later times afresh.
        click(b.x, b.y);
        // If the start were still 101, tick 400 would give 299, which is 43 in eight bits, and the
        // first update would already show the button released.
        std::string seen;
        for (double t : {400.0, 401.0, 402.0, 403.0})
            at_tick(t), seen += picture(b.path) == 1.0 ? 'P' : 'r';
        EXPECT_EQ(seen, "PPPr");
    }
}

// The pressed flag toggles twice and is clear again by the time of the update, yet both clicks
// advance the function at once, from 0 to 2.
TEST_F(FuelFlowTest, TwoClicksBeforeAnUpdateLeaveTheButtonReleased) {
    update();
    press_step();
    press_step();
    update();
    EXPECT_EQ(picture(kStep), 0.0);
    EXPECT_EQ(value(kGauge, kLamps), 2.0);
}

// Elapsed is a signed eight-bit difference and the button stays pressed while it is at most 2,
// negatives included. A difference of 128 therefore reads as -128 and counts as pressed.
TEST_F(FuelFlowTest, PressedPictureRunsThroughTheEightBitWrap) {
    for (const Button& b : kButtons) {
        SCOPED_TRACE(b.path);
        at_tick(1000);
        click(b.x, b.y);
        at_tick(0); // timer starts at 0
        const std::pair<double, double> steps[] = {
            {128, 1}, {200, 1}, {255, 1}, // Elapsed -128 .. -1
            {256, 1}, {258, 1},           // 0 .. 2 again
            {259, 0},                     // 3: released
        };
        // The ticks jump straight from 0 to 128 on purpose: an update with Elapsed between 3 and
        // 127 would release the button before the wrap is reached.
        for (const auto& s : steps) {
            at_tick(s.first);
            EXPECT_EQ(picture(b.path), s.second) << "tick " << s.first;
        }
        click(b.x, b.y);
        // The last step released the button and idled its timer, so the new click starts again at
        // tick 0 and the next update sees Elapsed 127 directly.
        at_tick(0);
        at_tick(127);
        EXPECT_EQ(picture(b.path), 0.0) << "127 is the last positive Elapsed";
    }
}

TEST_F(FuelFlowTest, ReferenceIsCapturedAtTheFirstLoadAndByAuto) {
    token(kQuantityToken, 80.0);
    token(kFlowToken, 10.0);
    update(); // loads: the reference is the quantity now
    token(kQuantityToken, 72.5);
    update();
    EXPECT_EQ(function_text(), " 7.50");
    token(kQuantityToken, 70.0);
    press_auto(); // captures at the click, not at the next update
    token(kQuantityToken, 65.0);
    update();
    // 70 - 65 = 5.00. A capture at the update would have taken 65 and shown 0.00, and no capture
    // at all would leave 80 - 65 = 15.00.
    EXPECT_EQ(function_text(), " 5.00");
}

// The reference of 80 must outlive later loads. With the quantity at 60 the used function shows
// 20.00; a second capture would take 60 and show 0.00.
TEST_F(FuelFlowTest, LaterPlacementsAndLoadsDoNotRecapture) {
    token(kQuantityToken, 80.0);
    token(kFlowToken, 10.0);
    update();
    token(kQuantityToken, 60.0);
    place({kGauge});
    update(); // loads the second placement: pre-initialize again
    EXPECT_EQ(text(kGauge, kFunction, 0), "20.00");
    EXPECT_EQ(text(kGauge, kFunction, 1), "20.00");
    host->unload();
    update(); // the panel loaded again while the module stays
    EXPECT_EQ(text(kGauge, kFunction, 1), "20.00");
    std::string error;
    // Sends the pre-initialize service to the second placement directly, so the check does not
    // depend on when the host sends it while loading.
    ASSERT_TRUE(host->service(1, PANEL_SERVICE_PRE_INITIALIZE, error)) << error;
    update();
    EXPECT_EQ(text(kGauge, kFunction, 0), "20.00");
    // The function and the buttons are shared by every placement.
    click(100, 328, 1);
    update();
    // The click went to placement 1 and the state is read from placement 0, which shows that the
    // two share it.
    EXPECT_EQ(value(kGauge, kLamps, 0), 1.0);
    EXPECT_EQ(picture(kStep), 1.0);
    EXPECT_EQ(text(kGauge, kFunction, 0), "60.00");
}

// The failure hides the lamp row and both displays, but the code behind the clicks goes on
// working. Keys 5 and 17 are the counterexample: they are failures too, and everything stays
// drawn.
TEST_F(FuelFlowTest, ElectricalFailuresBlankTheDisplaysButNotTheButtons) {
    struct Case {
        int key;
        bool blank;
    };
    const Case cases[] = {{20, true}, {21, true}, {5, false}, {17, false}};
    token(kFlowToken, 10.0);
    token(kDisplayToken, 60.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        host->set_failures({});
        // Starting from USD makes the press during the failure land on 1 in each round.
        select(USD);
        token(kQuantityToken, 50.0);
        press_auto();
        host->set_failures({c.key});
        update();
        press_step(); // the clicks during the failure still act
        token(kQuantityToken, 40.0);
        press_auto();
        update();
        // The lamp row's value is still updated while it is not drawn, so the step can be checked
        // even in the blanked cases.
        EXPECT_EQ(value(kGauge, kLamps), 1.0);
        EXPECT_EQ(element(kGauge, kLamps).drawn, !c.blank);
        EXPECT_EQ(element(kGauge, kFlow).drawn, !c.blank);
        EXPECT_EQ(element(kGauge, kFunction).drawn, !c.blank);
        EXPECT_TRUE(element(kGauge, kStep).drawn);
        EXPECT_TRUE(element(kGauge, kAuto).drawn);
        EXPECT_TRUE(element(kGauge, "1").drawn);
        host->set_failures({});
        select(USD);
        token(kQuantityToken, 35.0);
        update();
        // The press during the failure captured 40, and 40 - 35 = 5.00. Had it been ignored, the
        // reference would still be 50 and the display would show 15.00.
        EXPECT_EQ(function_text(), " 5.00") << "the reference taken during the failure stands";
    }
}

// The quantity drops to 10 before the services are sent, so a capture by any of them would turn 80
// - 10 = 70.00 into 0.00. The codes 99 and -1 lie outside the run from 0 to 13 and must be
// accepted without effect as well.
TEST_F(FuelFlowTest, NoOtherServiceCapturesTheReference) {
    token(kQuantityToken, 80.0);
    token(kFlowToken, 10.0);
    update();
    token(kQuantityToken, 10.0);
    std::string error;
    for (int s : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 99, -1})
        ASSERT_TRUE(host->service(0, s, error)) << error;
    update();
    EXPECT_EQ(function_text(), "70.00");
    // No service may act like a click either: the function stays at 0 and STEP shows released.
    EXPECT_EQ(value(kGauge, kLamps), 0.0);
    EXPECT_EQ(picture(kStep), 0.0);
}

// Hostile values in each source, the other sources sane: a reference of 80,
// quantity 20, flow 12, an active waypoint 100 NM ahead at 150 kt.
struct HostileCase {
    // Names the one input that v replaces; "none" replaces nothing and gives the baseline, where
    // 20 / 12 hours is 1 h 40 min and shows 1.40.
    const char* source;
    double v;
    const char* used;
    const char* remaining;
    // An infinite flow of either sign gives an endurance of zero and shows 0.00, unlike a finite
    // negative flow, which shows dashes.
    const char* endurance;
    // An infinite or huge speed makes the flight time vanish, so required is 0.00 and reserve the
    // full 20.00. A NaN waypoint flag counts as active, because it is not equal to zero.
    const char* required;
    const char* reserve;
};

// clang-format off
const HostileCase kHostileCases[] = {
//   source       value   USD      REM      H.M.     REQ      RES
    {"none",      0.0,    "60.00", "20.00", " 1.40", " 8.00", "12.00"},
    {"reference", kNan,   "--.--", "20.00", " 1.40", " 8.00", "12.00"},
    {"reference", kInf,   "--.--", "20.00", " 1.40", " 8.00", "12.00"},
    {"reference", -0.0,   "--.--", "20.00", " 1.40", " 8.00", "12.00"},
    {"reference", 1e300,  "--.--", "20.00", " 1.40", " 8.00", "12.00"},
    {"quantity",  kNan,   "--.--", "--.--", "--.--", " 8.00", "--.--"},
    {"quantity",  kInf,   "--.--", "--.--", "--.--", " 8.00", "--.--"},
    {"quantity",  -kInf,  "--.--", "--.--", "--.--", " 8.00", "--.--"},
    {"quantity",  1e300,  "--.--", "--.--", "--.--", " 8.00", "--.--"},
    {"quantity",  -0.0,   "80.00", " 0.00", " 0.00", " 8.00", "--.--"},
    {"flow",      kNan,   "60.00", "20.00", "--.--", "--.--", "--.--"},
    {"flow",      kInf,   "60.00", "20.00", " 0.00", "--.--", "--.--"},
    {"flow",      -kInf,  "60.00", "20.00", " 0.00", "--.--", "--.--"},
    {"flow",      1e300,  "60.00", "20.00", " 0.00", "--.--", "--.--"},
    {"flow",      -0.0,   "--.--", "--.--", "--.--", "--.--", "--.--"},
    {"distance",  kNan,   "60.00", "20.00", " 1.40", "--.--", "--.--"},
    {"distance",  kInf,   "60.00", "20.00", " 1.40", "--.--", "--.--"},
    {"distance",  -kInf,  "60.00", "20.00", " 1.40", "--.--", "--.--"},
    {"distance",  1e300,  "60.00", "20.00", " 1.40", "--.--", "--.--"},
    {"distance",  -0.0,   "60.00", "20.00", " 1.40", " 0.00", "20.00"},
    {"active",    kNan,   "60.00", "20.00", " 1.40", " 8.00", "12.00"},
    {"active",    kInf,   "60.00", "20.00", " 1.40", " 8.00", "12.00"},
    {"active",    -kInf,  "60.00", "20.00", " 1.40", " 8.00", "12.00"},
    {"active",    1e300,  "60.00", "20.00", " 1.40", " 8.00", "12.00"},
    {"active",    -0.0,   "60.00", "20.00", " 1.40", "--.--", "--.--"},
    {"speed",     kNan,   "60.00", "20.00", " 1.40", "--.--", "--.--"},
    {"speed",     kInf,   "60.00", "20.00", " 1.40", " 0.00", "20.00"},
    {"speed",     -kInf,  "60.00", "20.00", " 1.40", " 0.00", "20.00"},
    {"speed",     1e300,  "60.00", "20.00", " 1.40", " 0.00", "20.00"},
    {"speed",     -0.0,   "60.00", "20.00", " 1.40", "--.--", "--.--"},
};
// clang-format on

TEST_F(FuelFlowTest, HostileValuesShowDashesOrAValueInRange) {
    for (const HostileCase& c : kHostileCases) {
        SCOPED_TRACE(testing::Message() << c.source << " " << c.v);
        std::string source = c.source;
        // At most one of the six inputs takes the hostile value, and the others keep the sane
        // defaults, so a wrong text points to a single source.
        fuel(source == "reference" ? c.v : 80.0, source == "quantity" ? c.v : 20.0,
             source == "flow" ? c.v : 12.0);
        gps(source == "distance" ? c.v : 100.0, source == "active" ? c.v : 1.0,
            source == "speed" ? c.v : 150.0);
        // The order has to match Mode, since the loop uses the function number as the index.
        const char* expected[] = {c.used, c.remaining, c.endurance, c.required, c.reserve};
        for (int mode = USD; mode <= RES; ++mode) {
            select(mode);
            EXPECT_EQ(function_text(), expected[mode]) << "function " << mode;
            // The quantity is returned as it came in, so same() is needed here: plain equality
            // would fail on NaN and would miss a lost sign on -0.0.
            EXPECT_TRUE(same(value(kGauge, kFunction), source == "quantity" ? c.v : 20.0));
        }
    }
}

// The requirement is recovery and not a particular picture on a bad tick, so the test leaves open
// what the timer makes of NaN or infinity and checks that later presses time normally.
TEST_F(FuelFlowTest, HostileTicksKeepTheButtonUsable) {
    const double ticks[] = {kNan, kInf, -kInf, 1e300, -0.0, -5.0};
    for (double t : ticks) {
        SCOPED_TRACE(t);
        at_tick(t);
        press_step();
        // The first update starts the timer on the bad tick and the second measures against it, so
        // both ends of the difference are hostile.
        at_tick(t);
        at_tick(t);
        // Whatever the timer made of the tick, a second click releases the
        // button and a sane tick times it afresh.
        if (picture(kStep) == 1.0) press_step();
        // This update sees the button released and idles its timer; the next press can then start
        // at tick 60 and release at 63.
        at_tick(50);
        EXPECT_EQ(picture(kStep), 0.0);
        press_step();
        std::string seen;
        for (double s : {60.0, 61.0, 62.0, 63.0})
            at_tick(s), seen += picture(kStep) == 1.0 ? 'P' : 'r';
        EXPECT_EQ(seen, "PPPr");
    }
}

} // namespace
