// The ADF receiver as the host drives it: the frequency text and its
// highlights, the power switch, failures, the tuning areas with their key
// events, cursors and tooltip, and the host's receiver that the events tune.
#include "sim/host/key_events.h"
#include "sim/host/receivers.h"
#include "support/host_fixture.h"

#include <cmath>

namespace {

using avistack_test::HostTest;

// Picks out the frequency text among the gauge's elements; "1" alone names the element that stays
// drawn when an electrical failure takes the text away.
const char* kText = "1.1";

const uint32_t kHundredsUp = 0x10070, kHundredsDown = 0x10082;
const uint32_t kTensUp = 0x10071, kTensDown = 0x10083;
const uint32_t kUnitsUp = 0x10072, kUnitsDown = 0x10084;
const uint32_t kTenthsUp = 0x10396, kTenthsDown = 0x10395;

// Key events and tooltips the host reports.
class Events : public sim::HostObserver {
  public:
    // Key events go to keys and every other kind to tips, so tooltips never disturb a test that
    // compares the keys sent.
    void on_event(const sim::HostEvent& e) override {
        (e.kind == sim::HostEvent::Kind::Key ? keys : tips).push_back(e.id);
    }
    std::vector<uint32_t> keys, tips;
};

class AdfTest : public HostTest {
  protected:
    void SetUp() override {
        HostTest::SetUp();
        place({"RadioAdf"});
        host->set_observer(&events);
    }
    void TearDown() override {
        // The host was given the address of events, a member of this fixture, so it has to let go
        // of it before the fixture is torn down.
        host->set_observer(nullptr);
        HostTest::TearDown();
    }
    // Sets the two words that the display reads and the key events change. Word 16 holds hundreds,
    // tens and units, one hex digit each; word 18 holds the thousands in bits 8 to 11 and the
    // tenths in bits 0 to 3. So 1250.5 is 0x250 with 0x105. A failed ASSERT leaves only this
    // helper; the calling test runs on.
    void tune(uint32_t frequency, uint32_t extended) {
        std::string error;
        ASSERT_TRUE(host->set_token_word(16, frequency, error)) << error;
        ASSERT_TRUE(host->set_token_word(18, extended, error)) << error;
    }
    std::string shown() { return text("RadioAdf", kText); }
    // The frequency the host's receiver holds, as the display would show it.
    std::string receiver() {
        // The update brings changed words into the text. Because the answer comes through the
        // display, it is empty while the switch is off, and each call adds one to the count of
        // updates run.
        update();
        return shown();
    }
    void click(int x, int y, int hold = 0) {
        std::string error;
        ASSERT_TRUE(host->click(0, x, y, hold, error)) << error;
    }
    Events events;
};

struct TextCase {
    const char* name;
    uint32_t frequency, extended;
    const char* text;
};

// clang-format off
const TextCase kTextCases[] = {
    {"below 1000",         0x350,      0x000, "0350.0"},
    {"thousands, tenths",  0x250,      0x105, "1250.5"},
    {"top of the band",    0x799,      0x105, "1799.5"},
    {"all zero",           0x000,      0x000, "0000.0"},
    {"unshown bits",       0xF350,     0x0F0, "0350.0"},
    {"every unshown bit",  0xFFFF0350, 0xFFFFF0F0, "0350.0"},
    // Nibbles above 9 print as two digits; the buffer keeps the first six characters.
    {"nibbles above 9",    0xABC,      0xD0E, "131011"},
    {"all ones",           0xFFFFFFFF, 0xFFFFFFFF, "151515"},
};
// clang-format on

TEST_F(AdfTest, TextShowsTheDigitGroupsAndReturnsTheWord) {
    for (const TextCase& c : kTextCases) {
        SCOPED_TRACE(c.name);
        tune(c.frequency, c.extended);
        update();
        EXPECT_EQ(shown(), c.text);
        // The element's value is the whole of word 16, stray bits included: 0xFFFF0350 shows as
        // 0350.0 but returns 4294902608.
        EXPECT_EQ(value("RadioAdf", kText), static_cast<double>(c.frequency));
    }
    tune(0x350, 0);
    update();
    EXPECT_EQ(value("RadioAdf", kText), 848.0) << "the word 0x350, not a decoded frequency";
}

TEST_F(AdfTest, AnySwitchValueButZeroShowsTheFrequency) {
    tune(0x250, 0x105);
    update(); // past the first update's write of SW_ADF_ON
    // Only equality with 0.0 turns the display off. -0.0 compares equal and is off; NaN and
    // 5e-324, the smallest positive double, compare unequal and are on.
    const std::pair<double, bool> cases[] = {
        {0.0, false},   {-0.0, false},        {1.0, true},      {0.5, true},       {-1.0, true},  {2.0, true},
        {5e-324, true}, {std::nan(""), true}, {HUGE_VAL, true}, {-HUGE_VAL, true}, {1e300, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        var("SW_ADF_ON", c.first);
        update();
        EXPECT_EQ(shown(), c.second ? "1250.5" : "");
        EXPECT_EQ(value("RadioAdf", kText), 592.0) << "the word, powered or not";
        // Off means an empty string, not a hidden element.
        EXPECT_FALSE(element("RadioAdf", kText).hidden);
    }
}

TEST_F(AdfTest, FirstUpdateSwitchesTheReceiverOnOnce) {
    // The first update fires the latch and writes 1 over this 0.
    var("SW_ADF_ON", 0);
    tune(0x350, 0);
    update();
    EXPECT_EQ(var("SW_ADF_ON"), 1.0);
    EXPECT_EQ(shown(), "0350.0");
    // With the latch spent at -1 nothing writes the switch again, so this 0 reaches the flag and
    // clears the text.
    var("SW_ADF_ON", 0);
    update();
    EXPECT_EQ(shown(), "");
    host->unload();
    place({"RadioAdf"});
    // The latch is process-wide and belongs to no placement, so placing the gauge again leaves it
    // spent and the 0 stands.
    update(2);
    EXPECT_EQ(var("SW_ADF_ON"), 0.0) << "neither a reload nor a second placement writes again";
    EXPECT_EQ(text("RadioAdf", kText, 1), "");
}

TEST_F(AdfTest, FailedReadsKeepThePowerFlag) {
    // This is the read expression that PANEL_SWITCH builds. The write expression is a different
    // string, so the first update can still switch the receiver on while its reads fail.
    host->set_calc_failures({"(L:SW_ADF_ON, number)"});
    var("SW_ADF_ON", 0);
    tune(0x350, 0);
    update(3);
    EXPECT_EQ(shown(), "0350.0") << "the start value 1 holds";
    // One good read brings the flag to 0. The next failure then has to keep that 0 although the
    // variable is back at 1, which shows that a failure keeps the last value read and not a
    // default of on.
    host->set_calc_failures({});
    var("SW_ADF_ON", 0);
    update();
    EXPECT_EQ(shown(), "");
    host->set_calc_failures({"(L:SW_ADF_ON, number)"});
    var("SW_ADF_ON", 1);
    update();
    EXPECT_EQ(shown(), "");
}

TEST_F(AdfTest, ElectricalFailuresTakeTheTextOffTheAdfFailureDoesNot) {
    const std::pair<int, bool> cases[] = {{20, false}, {21, false}, {5, true}, {17, true}};
    tune(0x350, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        host->set_failures({c.first});
        update();
        EXPECT_EQ(element("RadioAdf", kText).drawn, c.second);
        // The failure acts on drawing alone: the string is still filled in on each update, so it
        // reads the same whether or not the element is drawn.
        EXPECT_EQ(shown(), "0350.0");
        EXPECT_TRUE(element("RadioAdf", "1").drawn);
    }
}

TEST_F(AdfTest, SelectionHighlightsItsDigitGroup) {
    tune(0x250, 0x105);
    update();
    // Ranges are first and last character, both included, in a text such as "1250.5". Selection 19
    // marks characters 0 and 1, thousands and hundreds together, because they are tuned as one
    // group. Character 4 is the decimal point, so the tenths are character 5.
    struct Case {
        int selection;
        std::vector<std::pair<int, int>> ranges;
    };
    const Case cases[] = {
        {19, {{0, 1}}}, {20, {{2, 2}}}, {21, {{3, 3}}}, {29, {{5, 5}}}, {0, {}}, {22, {}}, {28, {}}, {1, {}},
    };
    for (const Case& c : cases) {
        // No update is called between choosing the selection and drawing, so the highlight has to
        // follow the selection at draw time.
        host->set_selection(c.selection);
        std::vector<sim::DrawItem> items = host->draw_items(0);
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[1].highlighted, c.ranges) << c.selection;
    }
}

// A point with the key event and cursor expected there. The areas under test span columns 120 to
// 159 for hundreds, 162 to 181 for tens, 182 to 206 for units and 220 to 249 for tenths, with rows
// 10 to 38 stepping up and 40 to 68 stepping down. Tens and units touch, so 181 and 182 send
// different events.
struct PointCase {
    int x, y;
    uint32_t event; // 0: nothing is sent
    int cursor;
};

// Face points on the edges of every tuning area and in every gap between them.
// clang-format off
const PointCase kPoints[] = {
    {120, 10, kHundredsUp,   CURSOR_UPARROW},   {159, 38, kHundredsUp,   CURSOR_UPARROW},
    {120, 40, kHundredsDown, CURSOR_DOWNARROW}, {159, 68, kHundredsDown, CURSOR_DOWNARROW},
    {162, 10, kTensUp,       CURSOR_UPARROW},   {181, 38, kTensUp,       CURSOR_UPARROW},
    {162, 40, kTensDown,     CURSOR_DOWNARROW}, {181, 68, kTensDown,     CURSOR_DOWNARROW},
    {182, 10, kUnitsUp,      CURSOR_UPARROW},   {206, 38, kUnitsUp,      CURSOR_UPARROW},
    {182, 40, kUnitsDown,    CURSOR_DOWNARROW}, {206, 68, kUnitsDown,    CURSOR_DOWNARROW},
    {220, 10, kTenthsUp,     CURSOR_UPARROW},   {249, 38, kTenthsUp,     CURSOR_UPARROW},
    {220, 40, kTenthsDown,   CURSOR_DOWNARROW}, {249, 68, kTenthsDown,   CURSOR_DOWNARROW},
    // row 39 between the up and down rows
    {120, 39, 0, CURSOR_NONE}, {170, 39, 0, CURSOR_NONE}, {190, 39, 0, CURSOR_NONE}, {235, 39, 0, CURSOR_NONE},
    // rows 69 to 79 below the down row
    {140, 69, 0, CURSOR_NONE}, {170, 75, 0, CURSOR_NONE}, {206, 79, 0, CURSOR_NONE}, {249, 69, 0, CURSOR_NONE},
    // columns 160 and 161, 207 to 219 (the decimal point), 250 to 279
    {160, 20, 0, CURSOR_NONE}, {161, 50, 0, CURSOR_NONE},
    {207, 20, 0, CURSOR_NONE}, {213, 50, 0, CURSOR_NONE}, {219, 10, 0, CURSOR_NONE}, {219, 68, 0, CURSOR_NONE},
    {250, 10, 0, CURSOR_NONE}, {265, 40, 0, CURSOR_NONE}, {279, 79, 0, CURSOR_NONE},
    // outside the display
    {119, 20, 0, CURSOR_NONE}, {280, 20, 0, CURSOR_NONE}, {140, 9, 0, CURSOR_NONE}, {140, 80, 0, CURSOR_NONE},
    {0, 0, 0, CURSOR_NONE},   {599, 148, 0, CURSOR_NONE}, {500, 80, 0, CURSOR_NONE},
};
// clang-format on

TEST_F(AdfTest, ClicksSendTheirAreasKeyEventOrNothing) {
    for (const PointCase& c : kPoints) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        // The observer keeps adding to this list, so it is emptied to leave just this point's
        // events.
        events.keys.clear();
        click(c.x, c.y);
        std::vector<uint32_t> want;
        if (c.event != 0) want.push_back(c.event);
        EXPECT_EQ(events.keys, want);
        // The cursor is checked at the same point as the click, so an arrow appears exactly where
        // a click has an effect.
        EXPECT_EQ(host->hover(0, c.x, c.y, false).cursor, c.cursor);
    }
    // No update has run yet. The first one would create the variable by switching the receiver on,
    // so its absence shows that the clicks alone did not run the gauge's update.
    EXPECT_TRUE(host->vars().count("SW_ADF_ON") == 0) << "a click runs no module code";
}

// The host's names for the ADF's tuning events, as traces and the bench show them.
TEST_F(AdfTest, TracesNameTheTuningEvents) {
    struct Named {
        int x, y;
        uint32_t event;
        const char* name;
    };
    const Named kNamed[] = {
        {140, 20, kHundredsUp, "ADF_100_INC"},
        {140, 50, kHundredsDown, "ADF_100_DEC"},
        {170, 20, kTensUp, "ADF_10_INC"},
        {170, 50, kTensDown, "ADF_10_DEC"},
        {194, 20, kUnitsUp, "ADF_1_INC"},
        {194, 50, kUnitsDown, "ADF_1_DEC"},
        {235, 20, kTenthsUp, "ADF1_RADIO_TENTHS_INC"},
        {235, 50, kTenthsDown, "ADF1_RADIO_TENTHS_DEC"},
    };
    // Each piece begins with a comma because it is appended after the update step that already
    // opens the script's list.
    std::string steps;
    for (const Named& n : kNamed)
        steps += ", {\"click\": {\"gauge\": \"RadioAdf\", \"x\": " + std::to_string(n.x) +
                 ", \"y\": " + std::to_string(n.y) + "}}";
    std::vector<nlohmann::json> keys;
    // The run also yields lines of other kinds, some perhaps with no "event" field; the empty
    // default lets those drop out without an exception.
    for (const nlohmann::json& line : run("{\"gauges\": [], \"steps\": [{\"update\": 1}" + steps + "]}"))
        if (line.value("event", "") == "key") keys.push_back(line);
    // The loop below pairs keys with kNamed by index, so unequal counts have to end the test here.
    ASSERT_EQ(keys.size(), std::size(kNamed));
    for (size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(kNamed[i].name);
        EXPECT_EQ(keys[i]["id"], kNamed[i].event);
        EXPECT_EQ(keys[i]["name"], kNamed[i].name);
        EXPECT_STREQ(sim::key_event_name(kNamed[i].event), kNamed[i].name);
    }
    EXPECT_EQ(sim::key_event_name(0x10073), nullptr) << "an event the host has no name for";
}

TEST_F(AdfTest, TooltipCoversTheWholeDisplayAndNothingElse) {
    for (int y = 0; y < 149; ++y)
        for (int x = 0; x < 600; ++x) {
            // The tooltip's rectangle is 160 by 70 points and includes the gaps that send nothing:
            // (213, 50) on the decimal point has the tooltip but no key event.
            bool inside    = x >= 120 && x <= 279 && y >= 10 && y <= 79;
            sim::Hover hov = host->hover(0, x, y, false);
            ASSERT_EQ(hov.help_id, inside ? 42761u : 0u) << "(" << x << ", " << y << ")";
            if (inside) {
                ASSERT_EQ(hov.text, "ADF frequency");
            }
        }
}

TEST_F(AdfTest, HeldClickRepeatsItsEventAfterTheDelay) {
    tune(0x350, 0);
    // Five events from fifteen updates take the tens digit through 6, 7, 8, 9 and 0, while the
    // hundreds stay at 3.
    click(170, 20, 15);
    EXPECT_EQ(events.keys, std::vector<uint32_t>(5, kTensUp))
        << "the press and repeats after updates 9, 11, 13, 15";
    EXPECT_EQ(receiver(), "0300.0") << "five steps of the tens from 5, wrapping past 9";
    events.keys.clear();
    // Two updates end before the first repeat, which comes after the ninth, so only the press
    // counts. Stepping the tenths down from 0 wraps to 5.
    click(235, 50, 2);
    EXPECT_EQ(events.keys, std::vector<uint32_t>(1, kTenthsDown)) << "a short hold is one step";
    EXPECT_EQ(receiver(), "0300.5");
    events.keys.clear();
    click(213, 20, 5); // the decimal point: nothing to repeat
    EXPECT_TRUE(events.keys.empty());
    // Holds of 15, 2 and 5 updates plus one for each of the two receiver() calls make 24.
    EXPECT_EQ(host->updates_run(), 24) << "the held updates still run";
}

TEST_F(AdfTest, AreasTuneWhileTheDisplayIsOff) {
    tune(0x350, 0);
    // This update spends the latch. Without it the next update would write 1 over the 0 set below,
    // and the display would be on.
    update();
    var("SW_ADF_ON", 0);
    update();
    click(140, 20);
    click(194, 50);
    EXPECT_EQ(events.keys, (std::vector<uint32_t>{kHundredsUp, kUnitsDown}));
    EXPECT_EQ(shown(), "");
    // The receiver is read through the display, so the switch goes back on first. The two clicks
    // took 350 to 450, then the units from 0 down to 9, giving 459.
    var("SW_ADF_ON", 1);
    EXPECT_EQ(receiver(), "0459.0");
}

// Start words, one event and the text expected afterwards. Stepping 250.0 down by a hundred skips
// 150.0 and 50.0, which are below the band, and lands on 1750.0. Tens at 190.0 have no other
// setting in the band, so they stay. A start outside the band behaves like its nearest edge: all
// zero steps as 190.0 to 191.0, and digits above 9 step as 1799.5 to 1790.5.
struct TuneCase {
    const char* name;
    uint32_t frequency, extended;
    uint32_t event;
    const char* after;
};

// The receiver's arithmetic: each group wraps within itself, never carries,
// and passes over settings outside 190.0 to 1799.5 kHz.
// clang-format off
const TuneCase kTuneCases[] = {
    {"hundreds up",                0x350, 0x000, kHundredsUp,   "0450.0"},
    {"hundreds down",              0x350, 0x000, kHundredsDown, "0250.0"},
    {"hundreds into thousands",    0x950, 0x000, kHundredsUp,   "1050.0"},
    {"hundreds out of thousands",  0x050, 0x100, kHundredsDown, "0950.0"},
    {"hundreds past the top",      0x750, 0x100, kHundredsUp,   "0250.0"},
    {"hundreds to 190s",           0x795, 0x100, kHundredsUp,   "0195.0"},
    {"hundreds below the bottom",  0x250, 0x000, kHundredsDown, "1750.0"},
    {"hundreds from 190s",         0x199, 0x005, kHundredsDown, "1799.5"},
    {"tens up",                    0x350, 0x000, kTensUp,       "0360.0"},
    {"tens wrap up, no carry",     0x390, 0x000, kTensUp,       "0300.0"},
    {"tens wrap down, no borrow",  0x300, 0x000, kTensDown,     "0390.0"},
    {"tens held at 190 up",        0x190, 0x000, kTensUp,       "0190.0"},
    {"tens held at 195 down",      0x195, 0x005, kTensDown,     "0195.5"},
    {"tens at the top",            0x799, 0x105, kTensUp,       "1709.5"},
    {"units up",                   0x350, 0x000, kUnitsUp,      "0351.0"},
    {"units wrap up",              0x359, 0x000, kUnitsUp,      "0350.0"},
    {"units wrap down",            0x350, 0x000, kUnitsDown,    "0359.0"},
    {"units in the 190s",          0x190, 0x000, kUnitsDown,    "0199.0"},
    {"tenths up",                  0x350, 0x000, kTenthsUp,     "0350.5"},
    {"tenths wrap up, no carry",   0x350, 0x005, kTenthsUp,     "0350.0"},
    {"tenths down",                0x350, 0x000, kTenthsDown,   "0350.5"},
    {"tenths at the top",          0x799, 0x105, kTenthsUp,     "1799.0"},
    // What the receiver makes of words outside its band and grid.
    {"below the band",             0x150, 0x000, kTensUp,       "0190.0"},
    {"zero",                       0x000, 0x000, kUnitsUp,      "0191.0"},
    {"digits above 9",             0xFFFF, 0xFFFF, kUnitsUp,    "1790.5"},
    {"tenths below 5",             0x350, 0x003, kUnitsUp,      "0351.0"},
    {"tenths above 5",             0x350, 0x007, kUnitsUp,      "0351.5"},
    {"unshown bits cleared",       0xF350, 0x0F0, kUnitsUp,     "0351.0"},
    {"events of no receiver",      0x350, 0x000, 0x10073,       "0350.0"},
};
// clang-format on

TEST_F(AdfTest, ReceiverStepsEachDigitGroup) {
    for (const TuneCase& c : kTuneCases) {
        SCOPED_TRACE(c.name);
        tune(c.frequency, c.extended);
        // The event goes straight to the receiver, so these cases depend on neither the mouse
        // areas nor the observer.
        sim::receive_key_event(*host, c.event);
        EXPECT_EQ(receiver(), c.after);
    }
    tune(0xF350, 0x0F0);
    sim::receive_key_event(*host, kUnitsUp);
    // The raw words are compared because the display ignores these bits: 0xF351 and 0x351 would
    // both show 0351.0.
    EXPECT_EQ(host->token_word(16), 0x351u);
    EXPECT_EQ(host->token_word(18), 0x000u);
    tune(0xF350, 0x0F0);
    sim::receive_key_event(*host, 0);
    // The stray bits serve as a marker: any write would have cleared them, even one that left the
    // frequency alone.
    EXPECT_EQ(host->token_word(16), 0xF350u) << "no event, no write";
}

// Every frequency of the band, every event: the result stays in the band, on
// the 0.5 kHz grid, changes no other group, and the opposite event undoes it.
TEST_F(AdfTest, EveryStepStaysInTheBandAndIsUndone) {
    struct Group {
        uint32_t up, down;
        int place; // tenths of a kHz
    };
    // Place is the weight of the group's lowest digit, with frequencies counted in tenths of a
    // kHz. On the 0.5 kHz grid the tenths have just two settings, 0 and 5, so up and down do the
    // same there.
    const Group groups[] = {{kHundredsUp, kHundredsDown, 1000},
                            {kTensUp, kTensDown, 100},
                            {kUnitsUp, kUnitsDown, 10},
                            {kTenthsUp, kTenthsDown, 1}};
    // Packs a frequency into the two words: 12505, which is 1250.5 kHz, becomes 0x250 and 0x105.
    auto word            = [](int f) {
        uint32_t frequency =
            uint32_t(f / 1000 % 10) << 8 | uint32_t(f / 100 % 10) << 4 | uint32_t(f / 10 % 10);
        uint32_t extended = uint32_t(f / 10000) << 8 | uint32_t(f % 10);
        return std::make_pair(frequency, extended);
    };
    // The reverse of word, reading only the five digits in use: 0x250 and 0x105 give 10000 + 2000
    // + 500 + 0 + 5 = 12505.
    auto held = [&]() {
        uint32_t f = host->token_word(16), e = host->token_word(18);
        return int(e >> 8 & 0xF) * 10000 + int(f >> 8 & 0xF) * 1000 + int(f >> 4 & 0xF) * 100 +
               int(f & 0xF) * 10 + int(e & 0xF);
    };
    // The band has 3220 settings; with four groups and two directions that makes 25760 round
    // trips.
    for (int f = 1900; f <= 17995; f += 5) {
        for (const Group& g : groups) {
            for (bool up : {true, false}) {
                std::pair<uint32_t, uint32_t> w = word(f);
                tune(w.first, w.second);
                sim::receive_key_event(*host, up ? g.up : g.down);
                int after = held();
                ASSERT_TRUE(after >= 1900 && after <= 17995 && after % 5 == 0) << f << " -> " << after;
                // Removes the stepped group from the number and keeps the rest. The hundreds group
                // takes modulo 100 because it includes the thousands: 17505 loses 17000 and 2505
                // loses 2000, so both leave 505. The other groups are a single digit and take
                // modulo 10.
                int rest_before = f - f / g.place % (g.place == 1000 ? 100 : 10) * g.place;
                int rest_after  = after - after / g.place % (g.place == 1000 ? 100 : 10) * g.place;
                ASSERT_EQ(rest_before, rest_after) << f << ": only the group's own digits change";
                // held masks out all but the digits, so the full words are compared as well to
                // catch stray bits.
                ASSERT_EQ(word(after), std::make_pair(host->token_word(16), host->token_word(18)));
                sim::receive_key_event(*host, up ? g.down : g.up);
                // Undoing works across a skip because both directions pass over the same settings:
                // 1750.0 goes up to 250.0, and down from there returns to 1750.0.
                ASSERT_EQ(held(), f) << "undone";
            }
        }
    }
}

} // namespace
