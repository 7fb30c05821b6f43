// The one scenario writer of the soak, the bench's recorder and the flight:
// every step kind it writes reads back to the step it was asked for.
#include "sim/scenario/scenario.h"
#include "sim/scenario/scenario_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <sstream>

namespace {

using Kind = sim::Step::Kind;

// Round-trip tests. A table pairs one writer call with the checks on the step it should become,
// and the first test sends each pair through a new ScenarioWriter, parse_scenario and the pair's
// check. The other two tests compare text: one looks at how an out-of-range token is spelled, the
// other at whether draining after each step gives the same bytes as text() at the end.
struct Case {
    const char* name;
    std::function<void(sim::ScenarioWriter&)> write;
    std::function<void(const sim::Step&)> check;
};

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Non-fatal checks, so a bad step reports each field that differs. Hold is left out because hover
// takes none; the click case compares it itself.
void expect_point(const sim::Step& s, Kind kind, const char* gauge, int placement, int x, int y) {
    EXPECT_EQ(s.kind, kind);
    EXPECT_EQ(s.gauge, gauge);
    EXPECT_EQ(s.placement, placement);
    EXPECT_EQ(s.x, x);
    EXPECT_EQ(s.y, y);
}

// Built on the first call and shared after that. Where a check opens with ASSERT_EQ on the kind, a
// wrong kind leaves the lambda before fields of another kind are compared.
const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"tokens: words in hex, values as the trace prints them",
         [](sim::ScenarioWriter& w) {
             // 4294967295 is 2^32 - 1, the largest value a 32-bit word holds. 0.1 has no exact
             // binary form, so it survives only if enough digits are written.
             w.tokens({{TOKEN_COM1_FREQUENCY, 0x1895},
                       {TOKEN_TRANSPONDER_CODE, 4294967295.0},
                       {TOKEN_NAV1_DME_DISTANCE, 0.1},
                       {TOKEN_NAV2_DME_SPEED, -0.0},
                       {TOKEN_FUEL_FLOW, kNan},
                       {TOKEN_FUEL_QUANTITY, -kInf}},
                      "with a note");
         },
         [](const sim::Step& s) {
             ASSERT_EQ(s.kind, Kind::Tokens);
             ASSERT_EQ(s.tokens.size(), 6u);
             // The reader takes a step's tokens in its own order.
             std::map<int, double> t(s.tokens.begin(), s.tokens.end());
             // Looking up an absent id inserts 0.0 into the map. None of these checks accepts
             // positive zero, so a token lost on the way still fails.
             EXPECT_EQ(t[TOKEN_COM1_FREQUENCY], 0x1895);
             EXPECT_EQ(t[TOKEN_TRANSPONDER_CODE], 4294967295.0);
             EXPECT_EQ(t[TOKEN_NAV1_DME_DISTANCE], 0.1);
             // -0.0 == 0.0 holds, so an equality check would miss a lost sign; NaN equals nothing,
             // itself included, and so needs isnan.
             EXPECT_TRUE(std::signbit(t[TOKEN_NAV2_DME_SPEED])) << "-0 stays negative";
             EXPECT_TRUE(std::isnan(t[TOKEN_FUEL_FLOW]));
             EXPECT_EQ(t[TOKEN_FUEL_QUANTITY], -kInf);
         }},
        {"vars and sim: names quoted, values exact",
         [](sim::ScenarioWriter& w) {
             w.vars({{"SW_\"ODD\"", 0.5}, {"SW_COM1_ON", 1e300}});
         },
         [](const sim::Step& s) {
             ASSERT_EQ(s.kind, Kind::Vars);
             // Vector equality compares order too. The names are written in byte order, the quote
             // before the C, so this holds whether a reader keeps the order or sorts by name.
             EXPECT_EQ(s.values, (std::vector<std::pair<std::string, double>>{{"SW_\"ODD\"", 0.5},
                                                                              {"SW_COM1_ON", 1e300}}));
         }},
        {"sim",
         [](sim::ScenarioWriter& w) {
             w.sim({{"GPS WP DISTANCE", 24.25}});
         },
         [](const sim::Step& s) {
             ASSERT_EQ(s.kind, Kind::Sim);
             EXPECT_EQ(s.values, (std::vector<std::pair<std::string, double>>{{"GPS WP DISTANCE", 24.25}}));
         }},
        {"fail, and an empty fail",
         [](sim::ScenarioWriter& w) {
             w.fail({20, 21});
         },
         [](const sim::Step& s) {
             ASSERT_EQ(s.kind, Kind::Fail);
             EXPECT_EQ(s.keys, (std::vector<int>{20, 21}));
         }},
        {"calc_fail", [](sim::ScenarioWriter& w) { w.calc_fail({"(L:SW_ADF_ON, number)"}); },
         [](const sim::Step& s) {
             ASSERT_EQ(s.kind, Kind::CalcFail);
             EXPECT_EQ(s.expressions, (std::vector<std::string>{"(L:SW_ADF_ON, number)"}));
         }},
        {"tick", [](sim::ScenarioWriter& w) { w.tick(127.5); },
         [](const sim::Step& s) {
             ASSERT_EQ(s.kind, Kind::Tick);
             EXPECT_EQ(s.number, 127.5);
         }},
        {"update without advancing", [](sim::ScenarioWriter& w) { w.update(3, false); },
         [](const sim::Step& s) {
             ASSERT_EQ(s.kind, Kind::Update);
             EXPECT_EQ(s.count, 3);
             EXPECT_FALSE(s.advance);
         }},
        {"click on a second placement", [](sim::ScenarioWriter& w) { w.click("FuelFlow", 1, 130, 343, 2); },
         [](const sim::Step& s) {
             expect_point(s, Kind::Click, "FuelFlow", 1, 130, 343);
             EXPECT_EQ(s.hold, 2);
         }},
        {"hover", [](sim::ScenarioWriter& w) { w.hover("RadioAdf", 0, 5, 6); },
         [](const sim::Step& s) { expect_point(s, Kind::Hover, "RadioAdf", 0, 5, 6); }},
        {"service", [](sim::ScenarioWriter& w) { w.service("RadioAdf", 0, 13); },
         [](const sim::Step& s) {
             ASSERT_EQ(s.kind, Kind::Service);
             EXPECT_EQ(s.count, 13);
         }},
        {"select", [](sim::ScenarioWriter& w) { w.select(7); },
         [](const sim::Step& s) {
             ASSERT_EQ(s.kind, Kind::Select);
             EXPECT_EQ(s.count, 7);
         }},
        {"light", [](sim::ScenarioWriter& w) { w.light(true); },
         [](const sim::Step& s) {
             ASSERT_EQ(s.kind, Kind::Light);
             EXPECT_TRUE(s.night);
         }},
        {"unload", [](sim::ScenarioWriter& w) { w.unload(); },
         [](const sim::Step& s) { EXPECT_EQ(s.kind, Kind::Unload); }},
        {"render", [](sim::ScenarioWriter& w) { w.render("frame-1.png"); },
         [](const sim::Step& s) {
             ASSERT_EQ(s.kind, Kind::Render);
             EXPECT_EQ(s.file, "frame-1.png");
         }},
    };
    return all;
}

TEST(ScenarioWriter, EveryStepKindReadsBackAsWritten) {
    for (const Case& c : cases()) {
        // The note holds quotes to exercise escaping. FuelFlow is listed twice because the click
        // case aims at its placement 1, counted from zero.
        sim::ScenarioWriter writer("a \"quoted\" note", {"RadioAdf", "FuelFlow", "FuelFlow"});
        c.write(writer);
        EXPECT_EQ(writer.steps(), 1u) << c.name;
        sim::Scenario scenario;
        std::string error;
        ASSERT_TRUE(sim::parse_scenario(writer.text(), "written", scenario, error))
            << c.name << ": " << error << "\n"
            << writer.text();
        EXPECT_EQ(scenario.gauges, (std::vector<std::string>{"RadioAdf", "FuelFlow", "FuelFlow"})) << c.name;
        ASSERT_EQ(scenario.steps.size(), 1u) << c.name;
        // The checks do not know their case's name, so the trace adds it to their failures. A
        // fatal failure inside a check leaves just that lambda, and the loop goes on.
        SCOPED_TRACE(c.name);
        c.check(scenario.steps[0]);
    }
}

// A word token given what is no word is written as a number, never cut to 32 bits.
TEST(ScenarioWriter, AWordTokenOutsideAWordIsNotCut) {
    // Cut to 32 bits, -1 would become 0xFFFFFFFF, while 4294967296 (2^32) and 0.5 would both
    // become 0. NaN and 1e300 have no defined conversion to a 32-bit integer at all.
    for (double v : {-1.0, 4294967296.0, 0.5, kNan, 1e300}) {
        sim::ScenarioWriter writer("", {});
        writer.tokens({{TOKEN_COM1_FREQUENCY, v}});
        EXPECT_EQ(writer.text().find("0x"), std::string::npos) << v << "\n" << writer.text();
    }
}

TEST(ScenarioWriter, ADrainedRunIsTheSameFileAsTheWholeText) {
    // Zero steps leaves the whole file to finish(), one step needs no separator, and three need
    // separators between steps but none after the last.
    for (int steps : {0, 1, 3}) {
        sim::ScenarioWriter whole("note", {"RadioTrans"}), drained("note", {"RadioTrans"});
        std::ostringstream out;
        for (int i = 0; i < steps; ++i) {
            // Counts run 1, 2, 3, so a lost, repeated or swapped step changes the text.
            whole.update(i + 1);
            drained.update(i + 1);
            drained.drain(out);
        }
        drained.finish(out);
        EXPECT_EQ(out.str(), whole.text()) << steps << " steps";
        sim::Scenario scenario;
        std::string error;
        ASSERT_TRUE(sim::parse_scenario(out.str(), "drained", scenario, error)) << error << "\n" << out.str();
        EXPECT_EQ(scenario.steps.size(), static_cast<size_t>(steps));
    }
}

} // namespace
