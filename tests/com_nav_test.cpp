// The COM/NAV units as the host drives them: the drum units' eight-drum chain,
// frequency digits and power switches, the digital unit's readouts, highlights
// and knob, the first-update latches, failed switch reads, electrical failures,
// and the power flags the two COM1/NAV1 gauges share.
#include "support/host_fixture.h"
#include "sim/render/host_render.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

using avistack_test::HostTest;

// Tree positions of the drums, digit 3 (the leading "1x" drum) first.
const char* const kNavDrums[4] = {"1.1.1.1.1", "1.1.1.1", "1.1.1", "1.1"};
// The COM drums continue the same chain below the leading NAV drum, which is why their paths are
// longer. Index 0 is the leading digit in both lists, so index i is the i-th digit from the left.
// kComDrums[0] is also the end of the whole chain, and the chain test relies on that.
const char* const kComDrums[4] = {"1.1.1.1.1.1.1.1.1", "1.1.1.1.1.1.1.1", "1.1.1.1.1.1.1", "1.1.1.1.1.1"};

// Ties one radio's drums to the token that carries its frequency and the variable that switches
// it. The tests compare switch_name by pointer, which works because kUnits holds copies of the
// four constants below and so shares their pointers. A unit built elsewhere from an equal literal
// might not compare equal.
struct Unit {
    const char* gauge;
    const char* const* drums;
    int token;
    const char* switch_name;
};
const Unit kCom1    = {"RadioCom1Nav1_1", kComDrums, 23, "SW_COM1_ON"};
const Unit kNav1    = {"RadioCom1Nav1_1", kNavDrums, 24, "SW_NAV1_ON"};
const Unit kCom2    = {"RadioCom2Nav2", kComDrums, 870, "SW_COM2_ON"};
const Unit kNav2    = {"RadioCom2Nav2", kNavDrums, 27, "SW_NAV2_ON"};
const Unit kUnits[] = {kCom1, kNav1, kCom2, kNav2};

// The digital unit's readouts and knob.
struct Readout {
    // One text readout. Draw items are looked up by position, so x together with the common y of
    // 35 is what finds a readout among them. The order of kReadouts is COM active, COM standby,
    // NAV active, NAV standby, and tests index it that way.
    const char* path;
    int token;
    int x;
};
const Readout kReadouts[] = {{"1.1", 23, 35}, {"1.2", 617, 265}, {"1.3", 24, 570}, {"1.4", 872, 800}};
const char* kKnob         = "1.5";

// Failure lists of the displays: 20 and 21 stop the drawing, the third key does nothing.
void expect_failure_list(const FAILURE_RECORD* f, int third_key) {
    // An ASSERT here leaves only this helper, so the calling test carries on after a null list.
    // The entry with key 0 ends the list, so f[3] is the last one that may be read.
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f[0].key, 20);
    EXPECT_EQ(f[0].action, FAIL_ACTION_NO_DRAW);
    EXPECT_EQ(f[1].key, 21);
    EXPECT_EQ(f[1].action, FAIL_ACTION_NO_DRAW);
    EXPECT_EQ(f[2].key, third_key);
    EXPECT_EQ(f[2].action, FAIL_ACTION_NONE);
    EXPECT_EQ(f[3].key, 0);
}

// The scenario files of these gauges, run here natively and under Wine
// against the DLL by the comparison tests.
std::string scenario_text(const char* name) {
    // Binary mode keeps the bytes of the file as they are. A file that cannot be opened gives an
    // empty string rather than an error, and callers assert that the run produced lines before
    // they index them.
    std::ifstream in(std::string(AVISTACK_SCENARIOS) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The trace line of one element at one update.
const nlohmann::json* trace_element(const std::vector<nlohmann::json>& lines, int u, const std::string& gauge,
                                    const std::string& path, int placement = 0) {
    // The contains test must come first: the trace also has lines without an element, and
    // operator[] on a const json object must not be given a missing key. The result points into
    // the caller's vector, so it is good only while that vector lives unchanged. Without a match
    // it is null.
    for (const nlohmann::json& l : lines)
        if (l.contains("element") && l["u"] == u && l["gauge"] == gauge && l["placement"] == placement &&
            l["element"] == path)
            return &l;
    return nullptr;
}

// Adds to the host fixture the views these tests compare: a unit's digits as text, and its
// visibility as one letter per drum.
class ComNavTest : public HostTest {
  protected:
    void fresh_host() {
        std::string error;
        // The old host is destroyed before the new one is created, so the two never exist side by
        // side. Tests come here when they need the power-on latches armed again, since those fire
        // once per load.
        host.reset();
        host = sim::Host::create(avistack_test::module_path(), error);
        ASSERT_TRUE(host) << error;
    }
    // The four digits a unit's drums return, leading drum first: "1895".
    // Digits above 9 are written in brackets: "[10][11]..".
    std::string digits(const Unit& u) {
        // Drum values 1, 8, 9, 5 give "1895", while a 10 gives "[10]". The brackets keep a value
        // above 9, a fraction, a negative number or NaN from passing for a digit; NaN fails both
        // range comparisons and so lands in the bracket branch.
        std::string s;
        for (int i = 0; i < 4; ++i) {
            double v = value(u.gauge, u.drums[i]);
            if (v >= 0 && v <= 9 && v == std::floor(v))
                s += static_cast<char>('0' + static_cast<int>(v));
            else
                s += "[" + sim::trace_number(v) + "]";
        }
        return s;
    }
    // What the host does with each of the four drums: 'v' drawn, 'h' hidden,
    // 'x' not hidden but not drawn (failures).
    std::string shown(const Unit& u) {
        // Hidden is tested before drawn, so a drum that is both switched off and failed reads 'h'.
        // A test that cares about the failure in that state must look at drawn itself.
        std::string s;
        for (int i = 0; i < 4; ++i) {
            const sim::ElementState& e = element(u.gauge, u.drums[i]);
            s += e.hidden ? 'h' : (e.drawn ? 'v' : 'x');
        }
        return s;
    }
    // The COM1 then the NAV1 drums of RadioCom1Nav1_1, 'v' or 'h' for all four: "vh".
    std::string com_nav_drums() {
        // Four equal letters collapse to one. Mixed drums, or drums that are undrawn through a
        // failure, become '?', which matches no expectation.
        auto all = [](const std::string& s) { return s == "vvvv" ? 'v' : (s == "hhhh" ? 'h' : '?'); };
        return {all(shown(kCom1)), all(shown(kNav1))};
    }
    // Draw items are matched by their exact top left corner, and the first match wins. The pointer
    // leads into the given vector, so callers keep that vector in a variable while they use it.
    static const sim::DrawItem* item_at(const std::vector<sim::DrawItem>& items, int x, int y) {
        for (const sim::DrawItem& item : items)
            if (item.x == x && item.y == y) return &item;
        return nullptr;
    }
};

using DrumTest    = ComNavTest;
using DigitalTest = ComNavTest;

// ---------------------------------------------------------------------------
// Drum units

TEST_F(DrumTest, BothGaugesHoldTheEightDrumChain) {
    // Checks the fixed structure of both drum gauges: bitmaps, positions, tokens, value range,
    // failure lists and parent links. Both gauges share one table, because only their tokens
    // differ.
    place({"RadioCom1Nav1_1", "RadioCom2Nav2"});
    struct Drum {
        const char* path;
        int bitmap, x, token_c1n1, token_c2n2;
        int failure_key; // third entry of the failure list, with action none
    };
    // clang-format off
    const Drum drums[] = {
    //   path                  bitmap  x    COM1/NAV1  COM2/NAV2  third key
        {"1.1",                305,    727, 24,        27,        15},
        {"1.1.1",              305,    676, 24,        27,        15},
        {"1.1.1.1",            305,    602, 24,        27,        15},
        {"1.1.1.1.1",          310,    482, 24,        27,        15},
        {"1.1.1.1.1.1",        305,    285, 23,        870,       9},
        {"1.1.1.1.1.1.1",      305,    234, 23,        870,       9},
        {"1.1.1.1.1.1.1.1",    305,    161, 23,        870,       9},
        {"1.1.1.1.1.1.1.1.1",  310,    41,  23,        870,       9},
    };
    // clang-format on
    for (const char* gauge : {"RadioCom1Nav1_1", "RadioCom2Nav2"}) {
        SCOPED_TRACE(gauge);
        const auto& elements = host->placement(static_cast<size_t>(host->find_placement(gauge))).elements;
        // The face plus eight drums.
        ASSERT_EQ(elements.size(), 9u);
        const ELEMENT_HEADER* face = element(gauge, "1").element;
        EXPECT_EQ(face->resource_id, 294);
        EXPECT_EQ(face->image_flags, 0x1u);
        EXPECT_EQ(face->failure_systems, nullptr);
        for (const Drum& d : drums) {
            SCOPED_TRACE(d.path);
            const ELEMENT_HEADER* e = element(gauge, d.path).element;
            // This assertion has to come before the cast below, which is valid only for a moving
            // image.
            ASSERT_EQ(e->element_type, static_cast<UINT32>(ELEMENT_TYPE_MOVING_IMAGE));
            const auto* m = reinterpret_cast<const ELEMENT_MOVING_IMAGE*>(e);
            EXPECT_EQ(e->resource_id, d.bitmap);
            EXPECT_EQ(e->position.x, d.x);
            EXPECT_EQ(e->position.y, 52);
            // The hidden bit follows the power switch, so it is masked out and only the fixed
            // flags are compared.
            EXPECT_EQ(e->image_flags & ~IMAGE_HIDDEN, 0x7u);
            EXPECT_EQ(m->source_var_y.id,
                      static_cast<ID>(std::string(gauge) == "RadioCom1Nav1_1" ? d.token_c1n1 : d.token_c2n2));
            EXPECT_EQ(m->min_y, 0.0);
            EXPECT_EQ(m->max_y, 9.0);
            EXPECT_NE(m->update_y_cb, nullptr);
            // The drums move along y only; the x axis has no source, no range and no callback.
            EXPECT_EQ(m->source_var_x.id, 0u);
            EXPECT_EQ(m->min_x, 0.0);
            EXPECT_EQ(m->max_x, 0.0);
            EXPECT_EQ(m->update_x_cb, nullptr);
            expect_failure_list(e->failure_systems, d.failure_key);
        }
        // A chain: the face and every drum but the last have exactly one child.
        for (const sim::ElementState& s : elements) {
            // A child list is an array ended by a null pointer. One child therefore means a first
            // entry and a null second one, while the last drum has no array at all.
            ELEMENT_HEADER* const* children = s.element->next_element;
            if (s.path == kComDrums[0]) {
                EXPECT_EQ(children, nullptr);
            } else {
                ASSERT_NE(children, nullptr) << s.path;
                EXPECT_NE(children[0], nullptr) << s.path;
                EXPECT_EQ(children[1], nullptr) << s.path;
            }
        }
    }
    // The two units' drums stand side by side within the face, with the gap
    // between the units digit and the tenths free of drums.
    const std::pair<int, int> com_gap = {212, 233}, nav_gap = {653, 675};
    for (const Drum& d : drums) {
        const sim::Bitmap* strip = host->module().bitmap(d.bitmap);
        ASSERT_NE(strip, nullptr);
        // right is the last column the drum covers, hence the minus one.
        int left = d.x, right = d.x + strip->width - 1;
        for (auto gap : {com_gap, nav_gap})
            EXPECT_TRUE(right < gap.first || left > gap.second) << d.path;
        EXPECT_LE(right, 879 - 1);
        // A strip stacks ten cells, one per digit, so a tenth of its height is what shows. From
        // row 52 to row 126 that makes 75 rows.
        EXPECT_EQ(52 + strip->height / 10 - 1, 126);
    }
}

TEST_F(DrumTest, DrumsReturnTheFourDigitsOfTheirFrequency) {
    place({"RadioCom1Nav1_1", "RadioCom2Nav2"});
    struct Case {
        const char* name;
        double word;
        const char* digits;
    };
    // clang-format off
    const Case cases[] = {
        {"118.95",                   0x1895,     "1895"},
        {"108.05",                   0x0805,     "0805"},
        {"100.00",                   0x0000,     "0000"},
        {"136.975 as 136.97",        0x3697,     "3697"},
        {"bits above 16 are ignored", 0xFFFF1895, "1895"},
        {"bit 16 alone",             0x10000,    "0000"},
        {"nibbles above 9 pass",     0xABCD,     "[10][11][12][13]"},
        {"all ones",                 0xFFFFFFFF, "[15][15][15][15]"},
    };
    // clang-format on
    for (const Unit& u : kUnits) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(u.gauge) + " token " + std::to_string(u.token) + ": " + c.name);
            // This loop also covers the unit under test, so its own word must be set afterwards.
            // The 0x9999 in the others shows whether a drum reads a neighbour's token.
            for (const Unit& other : kUnits)
                token(other.token, 0x9999);
            token(u.token, c.word);
            update();
            EXPECT_EQ(digits(u), c.digits);
            for (const Unit& other : kUnits)
                if (other.token != u.token) {
                    EXPECT_EQ(digits(other), "9999") << other.token;
                }
        }
    }
}

// Switches off one radio at a time with the other three on, across both gauges.
TEST_F(DrumTest, EachSwitchHidesOnlyItsOwnUnit) {
    place({"RadioCom1Nav1_1", "RadioCom2Nav2"});
    update(); // the latches switch all four radios on
    for (const Unit& off : kUnits) {
        SCOPED_TRACE(off.switch_name);
        // Turns the previous round's radio back on before the next one goes off.
        for (const Unit& u : kUnits)
            var(u.switch_name, 1);
        var(off.switch_name, 0);
        update();
        for (const Unit& u : kUnits)
            EXPECT_EQ(shown(u), u.switch_name == off.switch_name ? "hhhh" : "vvvv") << u.switch_name;
    }
}

// Hiding a drum stops its drawing but not its updates. The steps set a frequency, switch NAV1 off,
// change the frequency while it is hidden, then switch it on again.
TEST_F(DrumTest, HiddenDrumsGoOnReturningTheirDigits) {
    place({"RadioCom1Nav1_1"});
    token(23, 0x1895);
    token(24, 0x0805);
    // Lets the latches fire first; otherwise they would write 1 over the 0 set for NAV1 below.
    update();
    var("SW_COM1_ON", 1);
    var("SW_NAV1_ON", 0);
    update();
    EXPECT_EQ(shown(kNav1), "hhhh");
    EXPECT_EQ(shown(kCom1), "vvvv");
    EXPECT_EQ(digits(kNav1), "0805");
    token(24, 0x1670);
    update();
    EXPECT_EQ(digits(kNav1), "1670") << "a hidden drum follows its frequency";
    var("SW_NAV1_ON", 1);
    // Switch and frequency change together, and one update must show both: no older digits appear
    // when the drums return.
    token(24, 0x1125);
    update();
    EXPECT_EQ(shown(kNav1), "vvvv");
    EXPECT_EQ(digits(kNav1), "1125");
}

// The switch counts as on whenever it differs from zero. NaN differs from everything and is on,
// while -0.0 equals zero and is off. 1e-300 would become zero if the value were narrowed to float,
// so it also guards the use of double.
TEST_F(DrumTest, AnySwitchValueOtherThanZeroIsOn) {
    place({"RadioCom1Nav1_1"});
    update();
    const std::pair<double, const char*> cases[] = {
        {1, "vvvv"},        {0.5, "vvvv"},          {-1, "vvvv"},  {1e-300, "vvvv"},
        {HUGE_VAL, "vvvv"}, {std::nan(""), "vvvv"}, {0.0, "hhhh"}, {-0.0, "hhhh"},
    };
    for (const auto& c : cases) {
        var("SW_COM1_ON", c.first);
        update();
        EXPECT_EQ(shown(kCom1), c.second) << c.first;
        EXPECT_EQ(shown(kNav1), "vvvv") << c.first;
    }
}

// On the first pre-update each latch writes 1 over whatever the switch held, and then stays spent.
// The test zeroes the switches twice: the first zeros are overwritten, the second ones survive
// three updates and another placement of the same gauge.
TEST_F(DrumTest, LatchesSwitchTheRadiosOnOnce) {
    place({"RadioCom1Nav1_1", "RadioCom2Nav2"});
    for (const Unit& u : kUnits)
        var(u.switch_name, 0);
    update();
    for (const Unit& u : kUnits) {
        EXPECT_EQ(var(u.switch_name), 1.0) << u.switch_name << " held 0 before the first pre-update";
        EXPECT_EQ(shown(u), "vvvv") << u.switch_name;
    }
    for (const Unit& u : kUnits)
        var(u.switch_name, 0);
    update(3);
    for (const Unit& u : kUnits) {
        EXPECT_EQ(var(u.switch_name), 0.0) << u.switch_name << " is written once per load";
        EXPECT_EQ(shown(u), "hhhh") << u.switch_name;
    }
    place({"RadioCom1Nav1_1"}); // a second placement does not fire the latch again
    update();
    EXPECT_EQ(var("SW_COM1_ON"), 0.0);
    EXPECT_EQ(shown(kCom1), "hhhh");
}

TEST_F(DrumTest, LatchRegistersItsSwitchesAndWritesOnlyThem) {
    place({"RadioCom1Nav1_1"});
    update();
    std::map<std::string, double> expected = {{"SW_COM1_ON", 1.0}, {"SW_NAV1_ON", 1.0}};
    // Comparing the whole map also catches any additional variable the gauge might register or
    // write.
    EXPECT_EQ(host->vars(), expected);
    // Without a new host the COM1 and NAV1 entries would still be in the map that is compared
    // next.
    fresh_host();
    place({"RadioCom2Nav2"});
    update();
    expected = {{"SW_COM2_ON", 1.0}, {"SW_NAV2_ON", 1.0}};
    EXPECT_EQ(host->vars(), expected);
}

// When the read of a switch fails, the stored flag keeps its last value in either direction. Each
// round goes from on, to a failed read of 0, to a good read of 0, to a failed read of 1, to a good
// read of 1. It ends with the radio on, which the next round takes for granted.
TEST_F(DrumTest, FailedSwitchReadsLeaveTheFlags) {
    place({"RadioCom1Nav1_1", "RadioCom2Nav2"});
    update();
    for (const Unit& u : kUnits) {
        SCOPED_TRACE(u.switch_name);
        // Failures are chosen by expression text, so this string has to match the one the gauge
        // evaluates, character for character.
        const std::string read = std::string("(L:") + u.switch_name + ", number)";
        host->set_calc_failures({read});
        var(u.switch_name, 0);
        update();
        EXPECT_EQ(shown(u), "vvvv") << "the flag stays on";
        host->set_calc_failures({});
        update();
        EXPECT_EQ(shown(u), "hhhh");
        host->set_calc_failures({read});
        var(u.switch_name, 1);
        update();
        EXPECT_EQ(shown(u), "hhhh") << "the flag stays off";
        for (const Unit& other : kUnits)
            if (other.switch_name != u.switch_name) {
                EXPECT_EQ(shown(other), "vvvv") << other.switch_name;
            }
        host->set_calc_failures({});
        update();
        EXPECT_EQ(shown(u), "vvvv");
    }
}

// Shows the value the flags start with. Both the latch's write and the read of the switch fail, so
// the variables stay 0, and only a flag that began as on can leave the drums visible.
TEST_F(DrumTest, FlagsStayOnWhenTheSwitchesNeverEvaluate) {
    place({"RadioCom1Nav1_1", "RadioCom2Nav2"});
    std::set<std::string> reads;
    for (const Unit& u : kUnits) {
        reads.insert(std::string("(L:") + u.switch_name + ", number)");
        // The latch's own expression; it must fail too, or it would set the switch to 1.
        reads.insert(std::string("1 (>L:") + u.switch_name + ", number)");
        var(u.switch_name, 0);
    }
    host->set_calc_failures(reads);
    update(2);
    for (const Unit& u : kUnits) {
        EXPECT_EQ(shown(u), "vvvv") << u.switch_name;
        EXPECT_EQ(var(u.switch_name), 0.0) << "the failed write leaves " << u.switch_name;
    }
}

// Every service but pre-update leaves the latch armed and the flags at 1.
TEST_F(DrumTest, ServicesOtherThanPreUpdateChangeNothing) {
    for (const char* gauge : {"RadioCom1Nav1_1", "RadioCom2Nav2"}) {
        SCOPED_TRACE(gauge);
        fresh_host();
        place({gauge});
        bool first_pair = std::string(gauge) == "RadioCom1Nav1_1";
        const Unit& com = first_pair ? kCom1 : kCom2;
        const Unit& nav = first_pair ? kNav1 : kNav2;
        var(com.switch_name, 0);
        var(nav.switch_name, 0);
        std::string error;
        // Loads the module explicitly, because services are sent here before any update has run.
        ASSERT_TRUE(host->load(error)) << error;
        // The list leaves out 6, the pre-update service, and adds 99 and -1 as numbers beyond the
        // usual ones. Each call must still succeed.
        for (int s : {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 99, -1})
            ASSERT_TRUE(host->service(0, s, error)) << error;
        EXPECT_EQ(var(com.switch_name), 0.0);
        EXPECT_EQ(var(nav.switch_name), 0.0);
        // The two entries are those the test set itself.
        EXPECT_EQ(host->vars().size(), 2u);
        // Reads that fail at the first update show the flags as the services left them.
        host->set_calc_failures({std::string("(L:") + com.switch_name + ", number)",
                                 std::string("(L:") + nav.switch_name + ", number)"});
        // Only the reads fail, so the latch can still write its 1, which the checks below find in
        // the variables.
        update();
        EXPECT_EQ(shown(com), "vvvv");
        EXPECT_EQ(shown(nav), "vvvv");
        EXPECT_EQ(var(com.switch_name), 1.0) << "the latch was still armed";
        EXPECT_EQ(var(nav.switch_name), 1.0) << "the latch was still armed";
    }
}

// Keys 20 and 21 stop the drawing of the drums, alone or together, while keys 9, 14 and 15 leave
// it alone. The face has no failure list and is drawn throughout.
TEST_F(DrumTest, ElectricalFailuresHideTheDrumsButNotTheFace) {
    place({"RadioCom1Nav1_1", "RadioCom2Nav2"});
    token(23, 0x1895);
    update();
    struct Case {
        std::set<int> keys;
        const char* drums;
    };
    const Case cases[] = {
        {{20}, "xxxx"}, {{21}, "xxxx"}, {{20, 21}, "xxxx"}, {{9}, "vvvv"},
        {{15}, "vvvv"}, {{14}, "vvvv"}, {{9, 15}, "vvvv"},  {{}, "vvvv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.keys));
        host->set_failures(c.keys);
        // The frequency changes while the failure is active, so 2345 can appear only if the drums
        // still update. The end of the loop restores 0x1895, so each case starts from a different
        // number.
        token(23, 0x2345);
        update();
        for (const Unit& u : kUnits)
            EXPECT_EQ(shown(u), c.drums) << u.switch_name;
        EXPECT_EQ(digits(kCom1), "2345") << "no drum freezes";
        for (const char* gauge : {"RadioCom1Nav1_1", "RadioCom2Nav2"})
            EXPECT_TRUE(element(gauge, "1").drawn) << gauge;
        token(23, 0x1895);
        update();
    }
    // A switched-off unit under a failure is both hidden and undrawn.
    host->set_failures({20});
    var("SW_COM2_ON", 0);
    update();
    EXPECT_EQ(shown(kCom2), "hhhh");
    // shown() reports 'h' for this drum whether or not it failed, so the failure needs its own
    // check.
    EXPECT_FALSE(element("RadioCom2Nav2", kComDrums[0]).drawn);
}

// Plays a recorded scenario and reads its trace. Update 1 must show the latches at work, and
// update 2 must show COM1 hidden while COM2 stays visible.
TEST_F(DrumTest, PowerScenarioTurnsTheUnitsOffAndOn) {
    auto lines = run(scenario_text("com_nav_drums_power.json"));
    ASSERT_FALSE(lines.empty());
    // Update 1: every switch held 0 and reads 1 after the latches.
    ASSERT_TRUE(lines[0].contains("vars"));
    for (const char* v : {"SW_COM1_ON", "SW_NAV1_ON", "SW_COM2_ON", "SW_NAV2_ON"})
        EXPECT_EQ(lines[0]["vars"][v], 1) << v;
    // Drum index 0 is the leading digit; the checks on update 2 use index 3, the last digit, whose
    // value must stay 5 although the drum is hidden.
    const nlohmann::json* leading = trace_element(lines, 1, "RadioCom1Nav1_1", kComDrums[0]);
    ASSERT_NE(leading, nullptr);
    EXPECT_EQ((*leading)["value"], 1);
    EXPECT_EQ((*leading)["drawn"], true);
    // Update 2: COM1 off; its drums hidden with their digits, NAV1 and the COM2/NAV2 unit untouched.
    const nlohmann::json* com1 = trace_element(lines, 2, "RadioCom1Nav1_1", kComDrums[3]);
    const nlohmann::json* com2 = trace_element(lines, 2, "RadioCom2Nav2", kComDrums[3]);
    ASSERT_NE(com1, nullptr);
    ASSERT_NE(com2, nullptr);
    EXPECT_EQ((*com1)["hidden"], true);
    EXPECT_EQ((*com1)["value"], 5);
    EXPECT_EQ((*com2)["hidden"], false);
}

// ---------------------------------------------------------------------------
// Digital unit

TEST_F(DigitalTest, TreeHoldsTheFaceFourReadoutsAndTheKnob) {
    place({"RadioCom1Nav1"});
    const auto& elements = host->placement(0).elements;
    // The face, four readouts and the knob.
    ASSERT_EQ(elements.size(), 6u);
    const ELEMENT_HEADER* face = element("RadioCom1Nav1", "1").element;
    EXPECT_EQ(face->resource_id, 288);
    EXPECT_EQ(face->image_flags, 0x1u);
    EXPECT_EQ(face->failure_systems, nullptr);
    struct Expected {
        const char* path;
        UINT32 flags;
        int third_failure_key;
    };
    // Readout 1.3, NAV active, is the one without flag bit 0x1. It is also the one whose box is
    // painted over the face in the rendering test near the end.
    const Expected readouts[] = {{"1.1", 0x7, 9}, {"1.2", 0x7, 9}, {"1.3", 0x6, 14}, {"1.4", 0x7, 14}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(readouts[i].path);
        const ELEMENT_HEADER* e = element("RadioCom1Nav1", readouts[i].path).element;
        ASSERT_EQ(e->element_type, static_cast<UINT32>(ELEMENT_TYPE_STRING));
        const auto* s = reinterpret_cast<const ELEMENT_STRING*>(e);
        EXPECT_EQ(e->resource_id, -1);
        EXPECT_EQ(e->position.x, kReadouts[i].x);
        EXPECT_EQ(e->position.y, 35);
        EXPECT_EQ(e->image_flags, readouts[i].flags);
        EXPECT_EQ(e->next_element, nullptr);
        EXPECT_EQ(s->source_var[0].id, static_cast<ID>(kReadouts[i].token));
        EXPECT_EQ(s->source_var[1].id, 0u);
        EXPECT_EQ(s->source_var[2].id, 0u);
        // Together with the position this gives the box of each readout: 180 by 50 pixels, so COM
        // active covers columns 35 to 214 and rows 35 to 84.
        EXPECT_EQ(s->img_size.x, 180);
        EXPECT_EQ(s->img_size.y, 50);
        // Red sits in the low byte, so 0x0060D0 is red 0xD0, green 0x60, blue 0. The pixel tests
        // look for the bytes in that order.
        EXPECT_EQ(s->fg_color, 0x0060D0u);
        EXPECT_EQ(s->bg_color, 0x000000u);
        EXPECT_EQ(s->hilite_color, 0xFFFFFFu);
        EXPECT_STREQ(s->font_name, "Quartz");
        EXPECT_EQ(s->font_weight, 400);
        EXPECT_EQ(s->font_charset, 1u);
        EXPECT_EQ(s->char_height, 37);
        // "118.95" fills the six characters exactly; longer text is cut.
        EXPECT_EQ(s->max_string_length, 6);
        expect_failure_list(e->failure_systems, readouts[i].third_failure_key);
    }
    const ELEMENT_HEADER* knob = element("RadioCom1Nav1", kKnob).element;
    ASSERT_EQ(knob->element_type, static_cast<UINT32>(ELEMENT_TYPE_ICON));
    EXPECT_EQ(knob->resource_id, 292);
    EXPECT_EQ(knob->position.x, 248);
    EXPECT_EQ(knob->position.y, 90);
    EXPECT_EQ(knob->image_flags, 0x3u);
    EXPECT_EQ(knob->failure_systems, nullptr);
    // Two pictures: 292 is the first, and the failure rendering test expects 293 once the token is
    // 1.
    EXPECT_EQ(reinterpret_cast<const ELEMENT_ICON*>(knob)->num_icons, 2);
    EXPECT_EQ(reinterpret_cast<const ELEMENT_ICON*>(knob)->source_var.id, 877u);
}

// The text uses only the low 16 bits, but the value returned is the whole word, so 0xFFFF1895
// shows 118.95 and still comes back as 0xFFFF1895. For the cut, 0x0B00 prints 1, 0, 11, a point,
// 0, 0, which makes "1011.00" and is shortened to "1011.0".
TEST_F(DigitalTest, ReadoutsShowTheFrequencyAndReturnTheWholeWord) {
    place({"RadioCom1Nav1"});
    struct Case {
        const char* name;
        double word;
        const char* text;
    };
    // clang-format off
    const Case cases[] = {
        {"118.95",                    0x1895,     "118.95"},
        {"108.05",                    0x0805,     "108.05"},
        {"100.00",                    0x0000,     "100.00"},
        {"136.97",                    0x3697,     "136.97"},
        {"bits above 16",             0xFFFF1895, "118.95"},
        {"bit 31 alone",              0x80000000, "100.00"},
        // Nibbles above 9 print two digits each; the text is cut at six characters.
        {"hundredths above 9",        0x000A,     "100.01"},
        {"tenths above 9",            0x00A0,     "100.10"},
        {"units above 9",             0x0B00,     "1011.0"},
        {"tens above 9",              0xC000,     "1120.0"},
        {"all four above 9",          0xFFFF,     "11515."},
        {"every bit",                 0xFFFFFFFF, "11515."},
    };
    // clang-format on
    for (const Readout& r : kReadouts) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(r.path) + ": " + c.name);
            // Sets every readout first, including the one under test, and then overwrites that
            // one. The others must go on showing 122.22.
            for (const Readout& other : kReadouts)
                token(other.token, 0x2222);
            token(r.token, c.word);
            update();
            EXPECT_EQ(text("RadioCom1Nav1", r.path), c.text);
            EXPECT_EQ(value("RadioCom1Nav1", r.path), c.word);
            const sim::ElementState& e = element("RadioCom1Nav1", r.path);
            // Six characters and the terminator, so cut text still ends inside the buffer.
            ASSERT_EQ(e.text.size(), 7u) << "the host's buffer";
            EXPECT_EQ(e.text[6], '\0');
            for (const Readout& other : kReadouts)
                if (other.token != r.token) {
                    EXPECT_EQ(text("RadioCom1Nav1", other.path), "122.22") << other.path;
                }
        }
    }
}

// Covers ten tens digits with eight fractions, 80 words in all. Every nibble is 0 to 9, so
// printing the word in hex gives its decimal digits, and the expected text can be built without
// the module's own formatting.
TEST_F(DigitalTest, EveryValidFrequencyTextHasSixCharactersWithThePointAtThree) {
    place({"RadioCom1Nav1"});
    for (uint32_t tens = 0; tens <= 9; ++tens)
        for (uint32_t fraction : {0x00u, 0x05u, 0x25u, 0x50u, 0x75u, 0x90u, 0x97u, 0x99u}) {
            // The units digit runs three ahead of the tens and wraps, so the two always differ and
            // a swap would show. With tens 8 and fraction 0x25 the word is 0x8125 and the text
            // "181.25".
            uint32_t word = (tens << 12) | (((tens + 3) % 10) << 8) | fraction;
            token(23, word);
            update();
            std::string t = text("RadioCom1Nav1", "1.1");
            char expected[8];
            std::snprintf(expected, sizeof expected, "1%02x.%02x", (word >> 8) & 0xFF, fraction);
            EXPECT_EQ(t, expected);
            EXPECT_EQ(t.size(), 6u);
            EXPECT_EQ(t[3], '.');
        }
}

// A token of 0 or 1 selects the picture with that index. Anything else gives picture -1 and no
// drawing, though the value is still reported unchanged.
TEST_F(DigitalTest, KnobPictureFollowsItsToken) {
    place({"RadioCom1Nav1"});
    struct Case {
        double value;
        int picture;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {2, -1}, {-1, -1}, {1e9, -1}, {-HUGE_VAL, -1}};
    for (const Case& c : cases) {
        token(877, c.value);
        update();
        const sim::ElementState& knob = element("RadioCom1Nav1", kKnob);
        EXPECT_EQ(knob.value, c.value);
        EXPECT_EQ(knob.picture, c.picture) << c.value;
        EXPECT_EQ(knob.drawn, c.picture >= 0) << c.value;
    }
    // NaN stands apart from the table because it never equals itself and so cannot be checked with
    // EXPECT_EQ.
    token(877, std::nan(""));
    update();
    EXPECT_TRUE(std::isnan(value("RadioCom1Nav1", kKnob)));
    EXPECT_FALSE(element("RadioCom1Nav1", kKnob).drawn);
}

// The switch that hides the COM1 drums has no effect on the digital unit's text: all four readouts
// stay visible and keep their frequencies.
TEST_F(DigitalTest, ReadoutsIgnoreTheSwitch) {
    place({"RadioCom1Nav1"});
    token(23, 0x1895);
    token(24, 0x0805);
    update();
    // Set only after the first update, since the latch would overwrite an earlier 0.
    var("SW_COM1_ON", 0);
    update(2);
    for (const Readout& r : kReadouts) {
        EXPECT_FALSE(element("RadioCom1Nav1", r.path).hidden) << r.path;
        EXPECT_TRUE(element("RadioCom1Nav1", r.path).drawn) << r.path;
    }
    EXPECT_EQ(text("RadioCom1Nav1", "1.1"), "118.95");
    EXPECT_EQ(text("RadioCom1Nav1", "1.3"), "108.05");
}

// The digital unit's latch touches one variable only, unlike the drum unit's latch, which writes
// two. A second placement within the same load does not arm it again.
TEST_F(DigitalTest, LatchSwitchesCom1OnOnceAndLeavesNav1Alone) {
    place({"RadioCom1Nav1"});
    var("SW_COM1_ON", 0);
    update();
    EXPECT_EQ(var("SW_COM1_ON"), 1.0);
    std::map<std::string, double> expected = {{"SW_COM1_ON", 1.0}};
    EXPECT_EQ(host->vars(), expected) << "SW_NAV1_ON is neither registered nor written";
    var("SW_COM1_ON", 0);
    place({"RadioCom1Nav1"});
    update(2);
    EXPECT_EQ(var("SW_COM1_ON"), 0.0) << "written once per load";
}

// As with the drums, keys 20 and 21 stop the readouts, and keys 9, 14 and 15, alone or in the
// pairs tried, do nothing. Text goes on changing while it is not drawn, which the switch from
// 0x1895 to 0x2345 shows.
TEST_F(DigitalTest, ElectricalFailuresHideTheReadoutsButNotTheFaceOrKnob) {
    place({"RadioCom1Nav1"});
    token(23, 0x1895);
    update();
    struct Case {
        std::set<int> keys;
        bool readouts_drawn;
    };
    const Case cases[] = {{{20}, false}, {{21}, false}, {{20, 21}, false}, {{9}, true},
                          {{14}, true},  {{15}, true},  {{9, 14}, true},   {{}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.keys));
        host->set_failures(c.keys);
        token(23, 0x2345);
        update();
        for (const Readout& r : kReadouts) {
            EXPECT_EQ(element("RadioCom1Nav1", r.path).drawn, c.readouts_drawn) << r.path;
            EXPECT_FALSE(element("RadioCom1Nav1", r.path).hidden) << r.path;
        }
        EXPECT_EQ(text("RadioCom1Nav1", "1.1"), "123.45") << "no readout freezes";
        EXPECT_TRUE(element("RadioCom1Nav1", "1").drawn);
        EXPECT_TRUE(element("RadioCom1Nav1", kKnob).drawn);
        // What the host hands the renderer: the face and the knob always.
        auto items = host->draw_items(0);
        // Six items are the face, four readouts and the knob; two are the face and the knob.
        EXPECT_EQ(items.size(), c.readouts_drawn ? 6u : 2u);
        EXPECT_NE(item_at(items, 0, 0), nullptr);
        EXPECT_NE(item_at(items, 248, 90), nullptr);
        token(23, 0x1895);
        update();
    }
}

// The character ranges the host draws in the highlight colour, per readout.
TEST_F(DigitalTest, SelectionsHighlightTheirCharacterRanges) {
    place({"RadioCom1Nav1"});
    using Ranges = std::vector<std::pair<int, int>>;
    // Both ends of a range are included. In "118.95", 0 to 2 is "118" and 4 to 5 is "95"; the
    // point at 3 belongs to neither.
    const Ranges none, whole = {{0, 2}}, fraction = {{4, 5}}, both = {{0, 2}, {4, 5}};
    struct Case {
        int selection;
        Ranges com_active, com_standby, nav_active, nav_standby;
    };
    // Selection 1 lights both standby readouts completely but for the point. 4 and 5 light the two
    // parts of COM active, 6 and 7 those of NAV active. The other values tried light nothing.
    const Case cases[] = {
        {0, none, none, none, none},  {1, none, both, none, both},     {2, none, none, none, none},
        {3, none, none, none, none},  {4, whole, none, none, none},    {5, fraction, none, none, none},
        {6, none, none, whole, none}, {7, none, none, fraction, none}, {8, none, none, none, none},
        {-1, none, none, none, none},
    };
    update();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection);
        // Set after the only update: the highlight is worked out when the draw items are
        // requested.
        host->set_selection(c.selection);
        auto items                = host->draw_items(0);
        // These must stand in the same order as kReadouts, since both are indexed by i.
        const Ranges* expected[4] = {&c.com_active, &c.com_standby, &c.nav_active, &c.nav_standby};
        for (int i = 0; i < 4; ++i) {
            const sim::DrawItem* d = item_at(items, kReadouts[i].x, 35);
            ASSERT_NE(d, nullptr) << kReadouts[i].path;
            EXPECT_EQ(d->highlighted, *expected[i]) << kReadouts[i].path;
        }
    }
}

// ---------------------------------------------------------------------------
// The power flags both COM1/NAV1 gauges write

// The host sends pre-update to every placement in list order before it walks
// any tree, so the COM1/NAV1 gauge placed last decides what the drums see.
TEST_F(DigitalTest, TheLastPlacedCom1Nav1GaugeDecidesTheSharedFlags) {
    // The drum unit writes each flag from its own switch; the digital unit writes SW_COM1_ON into
    // both. With COM1 1 and NAV1 0, drums then digital gives NAV1 0 and then 1, so "vv". The
    // reverse order ends with the drum unit's 0, so "vh".
    struct Case {
        std::vector<const char*> gauges;
        double com1, nav1;
        const char* drums; // COM1 then NAV1 drums of RadioCom1Nav1_1
    };
    // clang-format off
    const Case cases[] = {
        {{"RadioCom1Nav1_1"},                                    1, 0, "vh"},
        {{"RadioCom1Nav1_1", "RadioCom1Nav1"},                   1, 0, "vv"},
        {{"RadioCom1Nav1", "RadioCom1Nav1_1"},                   1, 0, "vh"},
        {{"RadioCom1Nav1_1", "RadioCom1Nav1"},                   0, 1, "hh"},
        {{"RadioCom1Nav1", "RadioCom1Nav1_1"},                   0, 1, "hv"},
        {{"RadioCom1Nav1_1", "RadioCom1Nav1"},                   0, 0, "hh"},
        {{"RadioCom1Nav1_1", "RadioCom1Nav1"},                   1, 1, "vv"},
        {{"RadioCom1Nav1", "RadioCom1Nav1_1", "RadioCom1Nav1"},  1, 0, "vv"},
        {{"RadioCom1Nav1_1", "RadioCom1Nav1", "RadioCom1Nav1_1"}, 1, 0, "vh"},
        {{"RadioCom1Nav1", "RadioCom2Nav2", "RadioCom1Nav1_1"},  1, 0, "vh"},
        {{"RadioCom1Nav1_1", "RadioCom2Nav2", "RadioCom1Nav1"},  1, 0, "vv"},
    };
    // clang-format on
    for (const Case& c : cases) {
        fresh_host();
        std::string order;
        for (const char* g : c.gauges) {
            // Gauges are placed one by one in list order, as that order is what the case is about.
            place({g});
            order += std::string(g) + " ";
        }
        SCOPED_TRACE(order + "COM1 " + std::to_string(c.com1) + " NAV1 " + std::to_string(c.nav1));
        update(); // the latches switch the radios on
        var("SW_COM1_ON", c.com1);
        var("SW_NAV1_ON", c.nav1);
        update();
        EXPECT_EQ(com_nav_drums(), c.drums);
        // COM2 and NAV2 can be checked only where their gauge is part of the case; a missing
        // placement gives a negative index.
        if (host->find_placement("RadioCom2Nav2") >= 0) {
            EXPECT_EQ(shown(kCom2), "vvvv") << "COM2 and NAV2 are not shared";
            EXPECT_EQ(shown(kNav2), "vvvv") << "COM2 and NAV2 are not shared";
        }
    }
}

// Separates the two writers by letting reads fail. At first the digital unit, placed last, covers
// the drum unit's NAV1 0 with COM1's 1. Once the read of COM1 fails, that cover is gone and NAV1's
// own 0 shows.
TEST_F(DigitalTest, FailedReadLeavesBothFlags) {
    place({"RadioCom1Nav1_1", "RadioCom1Nav1"});
    update();
    var("SW_NAV1_ON", 0);
    update();
    ASSERT_EQ(com_nav_drums(), "vv") << "the digital unit wrote SW_COM1_ON into both";
    // Both gauges' reads of SW_COM1_ON fail: the drum unit still writes nav1_power
    // from SW_NAV1_ON, and the digital unit leaves it so.
    host->set_calc_failures({"(L:SW_COM1_ON, number)"});
    var("SW_COM1_ON", 0);
    update();
    EXPECT_EQ(com_nav_drums(), "vh");
    // With the reads back, both units see COM1 at 0, so both pairs go dark.
    host->set_calc_failures({});
    update();
    EXPECT_EQ(com_nav_drums(), "hh");
    // A failed read leaves flags that are off off.
    host->set_calc_failures({"(L:SW_COM1_ON, number)", "(L:SW_NAV1_ON, number)"});
    var("SW_COM1_ON", 1);
    var("SW_NAV1_ON", 1);
    update();
    EXPECT_EQ(com_nav_drums(), "hh");
}

TEST_F(DigitalTest, ServicesOtherThanPreUpdateLeaveTheSharedFlags) {
    place({"RadioCom1Nav1_1", "RadioCom1Nav1"});
    var("SW_COM1_ON", 0);
    var("SW_NAV1_ON", 0);
    std::string error;
    ASSERT_TRUE(host->load(error)) << error;
    for (int p : {0, 1})
        for (int s : {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 99, -1})
            ASSERT_TRUE(host->service(p, s, error)) << error;
    EXPECT_EQ(var("SW_COM1_ON"), 0.0);
    EXPECT_EQ(var("SW_NAV1_ON"), 0.0);
    // With both reads failing, nothing can replace the start value of the flags during this
    // update, while the latches can still write.
    host->set_calc_failures({"(L:SW_COM1_ON, number)", "(L:SW_NAV1_ON, number)"});
    update();
    EXPECT_EQ(com_nav_drums(), "vv") << "the flags kept their start value 1";
    EXPECT_EQ(var("SW_COM1_ON"), 1.0) << "the latches were still armed";
}

// From a trace: per update, the COM1 and NAV1 drums of RadioCom1Nav1_1 ('v'
// all drawn, 'h' all hidden), then 'r' when all four readouts are drawn.
std::vector<std::string> shared_flags_trace(const std::vector<nlohmann::json>& lines) {
    std::vector<std::string> updates;
    for (const nlohmann::json& l : lines) {
        if (l.contains("tick")) updates.push_back("???");
        // Skips lines that are not about an element, and those before the first tick, when there
        // is no entry to fill.
        if (!l.contains("element") || updates.empty()) continue;
        std::string path = l["element"];
        char drum        = l["hidden"] == true ? 'h' : (l["drawn"] == true ? 'v' : 'x');
        if (l["gauge"] == "RadioCom1Nav1_1" && path == kComDrums[0]) updates.back()[0] = drum;
        if (l["gauge"] == "RadioCom1Nav1_1" && path == kNavDrums[0]) updates.back()[1] = drum;
        if (l["gauge"] == "RadioCom1Nav1" && path == "1.4")
            updates.back()[2] = l["drawn"] == true ? 'r' : '-';
    }
    return updates;
}

TEST_F(DigitalTest, SharedFlagScenariosFollowThePlacementOrder) {
    // The same gauges in opposite order. Update 2 tells them apart: NAV1 is visible with the
    // digital unit last and hidden with the drum unit last. The third letter stays 'r' throughout
    // because the readouts do not follow the switches.
    struct Case {
        const char* file;
        std::vector<std::string> updates;
    };
    const Case cases[] = {
        {"com_nav_shared_digital_last.json", {"vvr", "vvr", "hhr", "hvr", "vvr"}},
        {"com_nav_shared_drums_last.json", {"vvr", "vhr", "hvr", "hvr", "vvr"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The latch must be armed again for each file, as the first update is expected to turn a 0
        // into 1.
        fresh_host();
        auto lines = run(scenario_text(c.file));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0]["vars"]["SW_COM1_ON"], 1) << "the latch wrote 1 over 0";
        EXPECT_EQ(shared_flags_trace(lines), c.updates);
    }
}

// ---------------------------------------------------------------------------
// Rendered frames

TEST_F(ComNavTest, RenderedDrumsShowTheirCellsAndHiddenOnesTheFace) {
    place({"RadioCom1Nav1_1"});
    token(23, 0x1895);
    token(24, 0x0805);
    var("SW_NAV1_ON", 0);
    update(); // the latch switches NAV1 on
    var("SW_NAV1_ON", 0);
    update();
    sim::Image frame;
    std::string error;
    ASSERT_TRUE(sim::HostRenderer(*host).render_placement(0, frame, error)) << error;
    const sim::Bitmap* face = host->module().bitmap(294);
    ASSERT_NE(face, nullptr);
    ASSERT_EQ(frame.width, face->width);
    ASSERT_EQ(frame.height, face->height);
    // Counts the colour bytes that differ from the face within the drum rows. The frame has four
    // bytes per pixel and the face three, so each needs its own offset.
    auto differs_from_face = [&](int x0, int x1) {
        int n = 0;
        for (int y = 52; y <= 126; ++y)
            for (int x = x0; x <= x1; ++x)
                for (int c = 0; c < 3; ++c)
                    n += frame.rgba[(size_t(y) * size_t(frame.width) + size_t(x)) * 4 + size_t(c)] !=
                         face->rgb[(size_t(y) * size_t(face->width) + size_t(x)) * 3 + size_t(c)];
        return n;
    };
    EXPECT_EQ(differs_from_face(482, 777), 0) << "the hidden NAV1 drums leave the face as it is";
    // Each COM1 drum shows the cell of its digit from its strip.
    const std::pair<int, int> com[4] = {{41, 310}, {161, 305}, {234, 305}, {285, 305}};
    // The digits of 0x1895, used as cell numbers. With cells 75 rows high, digit 8 starts at row
    // 600 of its strip.
    const int cells[4]               = {1, 8, 9, 5};
    for (int i = 0; i < 4; ++i) {
        const sim::Bitmap* strip = host->module().bitmap(com[i].second);
        ASSERT_NE(strip, nullptr);
        int cell_h = strip->height / 10, mismatches = 0, compared = 0;
        for (int y = 0; y < cell_h; ++y)
            for (int x = 0; x < strip->width; ++x) {
                const uint8_t* s =
                    &strip->rgb[(size_t(cells[i] * cell_h + y) * size_t(strip->width) + size_t(x)) * 3];
                if (s[0] == 0 && s[1] == 0 && s[2] == 0) continue; // transparent
                const uint8_t* f =
                    &frame.rgba[(size_t(52 + y) * size_t(frame.width) + size_t(com[i].first + x)) * 4];
                ++compared;
                mismatches += f[0] != s[0] || f[1] != s[1] || f[2] != s[2];
            }
        // Black strip pixels are skipped, so without this check a fully black cell would pass with
        // no pixel compared.
        EXPECT_GT(compared, 0) << "drum " << i;
        EXPECT_EQ(mismatches, 0) << "drum " << i;
    }
}

// Pixels of rendered frames: for every character of every readout, the ink
// the renderer lays down for it alone, and the colour it takes.
class DigitalRenderTest : public ComNavTest {
  protected:
    void SetUp() override {
        // Runs first because the calls below work on the fixture's host. The four frequencies
        // differ: 118.95, 121.90, 108.05 and 116.70.
        ComNavTest::SetUp();
        place({"RadioCom1Nav1"});
        token(23, 0x1895);
        token(617, 0x2190);
        token(24, 0x0805);
        token(872, 0x1670);
        update();
    }
    // The index is the byte offset of a pixel's red value. Alpha is not compared, and both images
    // must have the same size.
    static bool same(const sim::Image& a, const sim::Image& b, size_t i) {
        return a.rgba[i] == b.rgba[i] && a.rgba[i + 1] == b.rgba[i + 1] && a.rgba[i + 2] == b.rgba[i + 2];
    }
    sim::Image render_items(const std::vector<sim::DrawItem>& items) {
        sim::Image out;
        std::string error;
        // The host's own faces, as render_placement draws them.
        sim::RenderOptions options;
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(sim::render_items(items, host->module(), options, out, error)) << error;
        return out;
    }
    // The pixel offsets of the character's glyph: those that change when that
    // character alone is drawn in the highlight colour.
    std::vector<size_t> glyph_pixels(int readout, int character) {
        // Renders the same items twice, once without any highlight and once with a single
        // character lit, and collects the pixels that changed. Clearing every range first makes
        // the result independent of the current selection. Soft edge pixels are included, and a
        // character without ink gives an empty list.
        auto items = host->draw_items(0);
        for (sim::DrawItem& d : items)
            d.highlighted.clear();
        sim::Image plain = render_items(items);
        for (sim::DrawItem& d : items)
            if (d.x == kReadouts[readout].x && d.y == 35) d.highlighted = {{character, character}};
        sim::Image lit = render_items(items);
        std::vector<size_t> pixels;
        for (size_t i = 0; i < plain.rgba.size(); i += 4)
            if (!same(plain, lit, i)) pixels.push_back(i);
        return pixels;
    }
    // 'H' when the glyph's fully covered pixels take the highlight colour,
    // 'F' when they take the foreground colour, '?' when mixed or none.
    static char colour_of(const sim::Image& frame, const std::vector<size_t>& pixels) {
        // Blended edge pixels match neither colour and are not counted, so the answer rests on
        // pixels of pure colour. Finding both colours, or neither, gives '?'.
        int highlight = 0, foreground = 0;
        for (size_t i : pixels) {
            const uint8_t* p = &frame.rgba[i];
            highlight += p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF;
            foreground += p[0] == 0xD0 && p[1] == 0x60 && p[2] == 0x00;
        }
        if (highlight > 0 && foreground == 0) return 'H';
        if (foreground > 0 && highlight == 0) return 'F';
        return '?';
    }
};

TEST_F(DigitalRenderTest, SelectionsDrawTheirCharactersInTheHighlightColour) {
    // Each readout's six characters as drawn: F foreground, H highlight; the
    // point (character 3) is never lit.
    struct Case {
        int selection;
        const char* readouts[4];
    };
    const Case cases[] = {
        {0, {"FFFFFF", "FFFFFF", "FFFFFF", "FFFFFF"}}, {4, {"HHHFFF", "FFFFFF", "FFFFFF", "FFFFFF"}},
        {5, {"FFFFHH", "FFFFFF", "FFFFFF", "FFFFFF"}}, {6, {"FFFFFF", "FFFFFF", "HHHFFF", "FFFFFF"}},
        {7, {"FFFFFF", "FFFFFF", "FFFFHH", "FFFFFF"}}, {1, {"FFFFFF", "HHHFHH", "FFFFFF", "HHHFHH"}},
    };
    // The glyph positions are found once and reused for every selection, which works because the
    // frequencies stay the same throughout. An empty list would read as '?' later, so it is ruled
    // out here.
    std::vector<size_t> glyphs[4][6];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c) {
            glyphs[r][c] = glyph_pixels(r, c);
            ASSERT_FALSE(glyphs[r][c].empty()) << kReadouts[r].path << " character " << c << " draws nothing";
        }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection);
        host->set_selection(c.selection);
        sim::Image frame;
        std::string error;
        ASSERT_TRUE(sim::HostRenderer(*host).render_placement(0, frame, error)) << error;
        for (int r = 0; r < 4; ++r) {
            std::string seen;
            for (int ch = 0; ch < 6; ++ch)
                seen += colour_of(frame, glyphs[r][ch]);
            EXPECT_EQ(seen, c.readouts[r]) << kReadouts[r].path;
        }
    }
}

// Checks the background of the four boxes. Three let the face show between the characters, while
// the NAV active one covers it with black.
TEST_F(DigitalRenderTest, OnlyTheNavActiveReadoutPaintsItsBox) {
    sim::Image frame;
    std::string error;
    ASSERT_TRUE(sim::HostRenderer(*host).render_placement(0, frame, error)) << error;
    const sim::Bitmap* face = host->module().bitmap(288);
    ASSERT_NE(face, nullptr);
    ASSERT_EQ(frame.width, 1050);
    ASSERT_EQ(frame.height, 345);
    auto pixel = [&](int x, int y) {
        const uint8_t* p = &frame.rgba[(size_t(y) * size_t(frame.width) + size_t(x)) * 4];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    auto face_pixel = [&](int x, int y) {
        const uint8_t* p = &face->rgb[(size_t(y) * size_t(face->width) + size_t(x)) * 3];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    const std::vector<int> black = {0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(kReadouts[i].path);
        // A box of 180 by 50 pixels ends 179 columns and 49 rows after its corner. For NAV active
        // that is columns 570 to 749 and rows 35 to 84.
        int x0 = kReadouts[i].x, x1 = x0 + 179, y0 = 35, y1 = 84;
        // The box corners and edge middles hold no ink.
        const std::pair<int, int> points[] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}, {x0, 60}, {x1, 60}};
        // Index 2 is NAV active.
        for (auto p : points)
            EXPECT_EQ(pixel(p.first, p.second), i == 2 ? black : face_pixel(p.first, p.second))
                << p.first << "," << p.second;
        // Just outside the box the face shows for all four.
        for (auto p :
             std::initializer_list<std::pair<int, int>>{{x0 - 1, 60}, {x1 + 1, 60}, {100 + x0, y1 + 1}})
            EXPECT_EQ(pixel(p.first, p.second), face_pixel(p.first, p.second)) << p.first << "," << p.second;
    }
    // Behind the NAV active text nothing of the face is left: every pixel of its
    // box is black or text ink (no blue in the radio colour or the black).
    for (int y = 35; y <= 84; ++y)
        for (int x = 570; x <= 749; ++x)
            ASSERT_EQ(pixel(x, y)[2], 0) << x << "," << y;
}

TEST_F(DigitalRenderTest, FailureDrawsTheFaceAndKnobWithoutReadouts) {
    // Picks the second knob picture, bitmap 293, so the test also shows that the knob still
    // follows its token under the failure.
    token(877, 1);
    host->set_failures({21});
    update();
    sim::Image frame;
    std::string error;
    ASSERT_TRUE(sim::HostRenderer(*host).render_placement(0, frame, error)) << error;
    const sim::Bitmap* face = host->module().bitmap(288);
    const sim::Bitmap* knob = host->module().bitmap(293);
    ASSERT_NE(face, nullptr);
    ASSERT_NE(knob, nullptr);
    int differing = 0, knob_pixels = 0;
    // Rebuilds the expected frame pixel by pixel: the knob's bitmap inside its rectangle, the face
    // elsewhere. Black knob pixels count as transparent and fall back to the face. Any readout
    // text would then show up as a difference.
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            const uint8_t* f = &frame.rgba[(size_t(y) * size_t(frame.width) + size_t(x)) * 4];
            bool in_knob     = x >= 248 && x < 248 + knob->width && y >= 90 && y < 90 + knob->height;
            const uint8_t* s = in_knob
                                   ? &knob->rgb[(size_t(y - 90) * size_t(knob->width) + size_t(x - 248)) * 3]
                                   : &face->rgb[(size_t(y) * size_t(face->width) + size_t(x)) * 3];
            if (in_knob && s[0] == 0 && s[1] == 0 && s[2] == 0) // transparent knob pixel
                s = &face->rgb[(size_t(y) * size_t(face->width) + size_t(x)) * 3];
            else if (in_knob)
                ++knob_pixels;
            differing += f[0] != s[0] || f[1] != s[1] || f[2] != s[2];
        }
    // Makes sure the knob added pixels of its own; an all-black picture would otherwise leave only
    // the face to compare.
    EXPECT_GT(knob_pixels, 0);
    EXPECT_EQ(differing, 0) << "the frame is the face with the knob picture, no text";
}

} // namespace
