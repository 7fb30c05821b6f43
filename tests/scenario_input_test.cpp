// Scenario files as a careless or hostile user writes them: every number
// checked against its field, limits named, repeated keys refused, token
// values in the simulator's own terms, and expect steps that fail the run.
#include "sim/scenario/scenario.h"
#include "sim/scenario/scenario_step.h"
#include "sim/scenario/scenario_values.h"
#include "support/host_fixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <tuple>

// Both hooks are weak declarations. In a build without the sanitizer runtime they link as null
// instead of failing the link, and the memory test checks for that before calling them.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*))
    __attribute__((weak));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p) __attribute__((weak));

namespace {

using avistack_test::HostTest;

// Everything before the first step stays on one line, which fixes the columns the position checks
// below rely on. With no gauges the prefix is 25 characters long, so the first step starts at
// column 26, and a gauge list moves it right by its own length.
std::string with_steps(const std::string& steps, const std::string& gauges = "") {
    return "{\"gauges\": [" + gauges + "], \"steps\": [" + steps + "]}";
}

// The separator goes only between items, never after the last, so the result fits inside a JSON
// list: "x" repeated 3 times gives x,x,x. Reserving the full size first avoids regrowing the
// string for the million-step text.
std::string repeated(const std::string& item, size_t n, const std::string& between = ",") {
    std::string out;
    out.reserve((item.size() + between.size()) * n);
    for (size_t i = 0; i < n; ++i)
        out += (i > 0 ? between : "") + item;
    return out;
}

// One row of a table of scenario texts. Where a table also holds scenarios that must succeed, an
// empty message marks them.
struct Refused {
    const char* name;
    std::string text;
    const char* message; // a part of the message the user must see
};

TEST(ScenarioLimits, HostileNumbersAndShapesAreRefusedByName) {
    // With 100000 brackets open, a reader that recursed without a bound could run out of stack.
    // The limit of 64 levels has to stop it at the 65th bracket, which is why the expected
    // position is column 65.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const Refused cases[]  = {
         {"wrapping select", with_steps(R"({"select": 18446744073709551597})"), "select is out of range"},
         {"select beyond int", with_steps(R"({"select": 2147483648})"), "select is out of range"},
         {"tick beyond a double", with_steps("{\"update\": 1},\n {\"tick\": 1e400}"),
          "test:2:11: step 2: \"tick\": 1e400 is beyond the range of a number"},
         {"token beyond a double", with_steps(R"({"tokens": {"386": -1e400}})"),
          "\"386\": -1e400 is beyond the range"},
         {"repeated key", with_steps("{\"update\": 1,\n \"update\": 3}"),
          "test:2:2: step 1: the key \"update\" is given twice"},
         {"repeated key, escaped", with_steps(R"({"update": 1, "upd\u0061te": 3})"),
          "the key \"update\" is given twice"},
         {"repeated top-level key", R"({"gauges": [], "gauges": [], "steps": []})",
          "\"gauges\" is given twice"},
         {"nesting", deep, "test:1:65: nested deeper than 64 levels"},
         {"update of int max", with_steps(R"({"update": 2147483647})"),
          "update is out of range (from 0 to 100000)"},
         {"hold of int max",
          with_steps(R"({"click": {"gauge": "RadioAdf", "x": 1, "y": 1, "hold": 2147483647}})"),
          "hold is out of range (from 0 to 100000)"},
         {"updates in all", with_steps(repeated(R"({"update": 100000})", 101)),
          "step 101: the steps run more than 10000000 updates in all"},
         {"click far outside", with_steps(R"({"click": {"gauge": "RadioAdf", "x": 2147483647, "y": 1}})"),
          "x is out of range (from -100000 to 100000)"},
         {"placement index",
          with_steps(R"({"click": {"gauge": "RadioAdf", "placement": -1, "x": 1, "y": 1}})"),
          "placement is out of range"},
         {"20,000 placements", with_steps(R"({"render": "a.png"})", repeated("\"RadioTrans\"", 20000)),
          "20000 gauges; a scenario places at most 256"},
         {"long variable name", with_steps("{\"vars\": {\"" + std::string(300, 'V') + "\": 1}}"),
          "a name must have 1 to 256 bytes"},
         {"empty variable name", with_steps(R"({"vars": {"": 1}})"), "a name must have 1 to 256 bytes"},
         {"word too wide", with_steps(R"({"tokens": {"23": "0x1FFFFFFFF"}})"), "wider than 32 bits"},
         {"file too large", std::string(sim::kMaxScenarioBytes + 1, ' '), "more than the 67108864 allowed"},
    };
    for (const Refused& c : cases) {
        sim::Scenario s;
        std::string error;
        EXPECT_FALSE(sim::parse_scenario(c.text, "test", s, error)) << c.name;
        // Only a part of the message is compared, so a row can pin the position, the wording or
        // the limit without repeating the rest.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

TEST(ScenarioLimits, AMillionStepsLoadInSeconds) {
    const size_t steps = 1'000'000;
    std::string text   = with_steps(repeated("{\"update\": 1}", steps, ",\n"));
    auto start         = std::chrono::steady_clock::now();
    sim::Scenario s;
    std::string error;
    ASSERT_TRUE(sim::parse_scenario(text, "big", s, error)) << error;
    // The clock stops right after parsing, so building the text and checking the steps do not
    // count towards the time limit.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(s.steps.size(), steps);
    EXPECT_EQ(s.steps.back().where, "big:1000000:1: step 1000000") << "positions come from one line table";
    // Finding each step's line by rescanning took hours at this size; the sanitizer build needs a few
    // seconds.
    EXPECT_LT(seconds, 60.0);
}

// Bytes the sanitizer's allocator holds for the program, and the most it held
// while counting.
std::atomic<long long> g_held{0}, g_peak{0};

// Runs inside the allocator for each allocation, possibly on several threads at once, so it uses
// only atomics and must not allocate memory itself.
void count_malloc(const volatile void*, size_t size) {
    // The sum returned by the addition belongs to this call alone. Reading g_held again could give
    // a value another thread has already changed.
    long long now  = g_held += static_cast<long long>(size);
    long long peak = g_peak.load();
    // When the exchange fails it reloads peak with the current maximum. The loop thus ends either
    // when this value is stored or when another thread has stored one at least as high, so the
    // peak never moves down.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}
// A free reports only the pointer, so the size to subtract is asked from the allocator. Freeing a
// block that was allocated before counting began also subtracts, which is why g_held is a signed
// number.
void count_free(const volatile void* p) {
    g_held -= static_cast<long long>(__sanitizer_get_allocated_size(p));
}

// A scenario of a million steps of every common kind, 15 bytes a step as the
// bench's recordings and long test runs write them, loads in a fraction of
// what a JSON tree of its steps took (about 610 bytes a step).
TEST(ScenarioLimits, AMillionStepsLoadInUnder200MiB) {
    // The weak symbol is null without the sanitizer runtime, and calling it would crash, so the
    // test skips itself there.
    if (__sanitizer_install_malloc_and_free_hooks == nullptr) GTEST_SKIP() << "needs the sanitizer build";
    const size_t steps                 = 1'000'000;
    const long long kMaxLoadBytes      = 200LL * 1024 * 1024;
    // The mix has eight entries and is used in rotation. The last step has index 999999, which
    // leaves 7 when divided by 8, so it is the click that the checks at the end look for.
    const std::vector<std::string> mix = {R"({"update": 1})",
                                          R"({"tokens": {"38": "0x7700"}})",
                                          R"({"update": 1})",
                                          R"({"vars": {"SW_DME_ON": 1}})",
                                          R"({"update": 1})",
                                          R"({"tick": 12.5})",
                                          R"({"update": 1, "advance": 0})",
                                          R"({"click": {"gauge": "RadioAdf", "x": 10, "y": 20}})"};
    std::string path                   = ::testing::TempDir() + "/million_steps.json";
    {
        // The text lives in its own block, so its memory is released before counting starts and
        // only what the load itself takes is measured.
        std::string body;
        for (size_t i = 0; i < steps; ++i)
            body += (i > 0 ? ",\n" : "") + mix[i % mix.size()];
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before it is loaded.
        std::ofstream(path) << with_steps(body, R"("RadioAdf")");
    }
    sim::Scenario s;
    std::string error;
    // The counters restart directly before the hooks go in, so both begin at zero and show growth
    // during the load, not the program's total memory.
    g_held = g_peak = 0;
    __sanitizer_install_malloc_and_free_hooks(count_malloc, count_free);
    bool loaded = sim::load_scenario_file(path, s, error);
    __sanitizer_install_malloc_and_free_hooks(nullptr, nullptr);
    // The file is removed before the first assertion, so a failed load does not leave it behind in
    // the temporary folder.
    std::filesystem::remove(path);
    ASSERT_TRUE(loaded) << error;
    ASSERT_EQ(s.steps.size(), steps);
    EXPECT_LT(g_peak.load(), kMaxLoadBytes) << "peak bytes held while loading";
    std::printf("a million steps: %lld bytes at the peak of loading, %lld kept\n", g_peak.load(),
                g_held.load());
    // The last step is read back as a whole Step, so its kind and position are checked as a caller
    // would see them after the large load.
    sim::Step last = s.steps.back();
    EXPECT_EQ(last.kind, sim::Step::Kind::Click);
    EXPECT_EQ(last.where, path + ":1000000:1: step 1000000");
}

// Steps of every kind read back from the step list as the step parser made them.
TEST(ScenarioSteps, EveryKindReadsBackWhole) {
    // Besides covering the actions, the rows hold values that a compact store could lose: a NaN, a
    // negative tick, a negative x, and words given as hex text. The calc_fail row uses the
    // raw-string delimiter j because its text contains a closing parenthesis followed by a quote,
    // which would end a plain raw string early.
    const char* kSteps[] = {
        R"({"tokens": {"38": "0x7700", "23": "0x1895"}})",
        R"({"vars": {"SW_DME_ON": 1, "SW_ADF_ON": "nan"}})",
        R"({"sim": {"ELECTRICAL MASTER BATTERY": 0}})",
        R"({"fail": [3, 7]})",
        R"j({"calc_fail": ["(L:SW_DME_ON)", "(A:X,bool)"]})j",
        R"({"tick": -0.5})",
        R"({"update": 3, "advance": 0})",
        R"({"click": {"gauge": "RadioAdf", "placement": 1, "x": -4, "y": 9, "hold": 12}})",
        R"({"hover": {"gauge": "RadioAdf", "x": 4, "y": 5}})",
        R"({"select": 2})",
        R"({"light": "night"})",
        R"({"service": {"gauge": "RadioTrans", "id": 11}})",
        R"({"unload": true})",
        R"({"render": "frame.png"})",
        R"({"expect": {"gauge": "RadioTrans", "elements": {"1.1": {"text": "7000"}}, "vars": {"SW_DME_ON": 1}}})",
    };
    for (const char* text : kSteps) {
        sim::Step parsed;
        std::string error;
        // Parsing the step on its own gives the reference value. The same text then goes through a
        // whole document, and the two results must agree field by field.
        ASSERT_TRUE(sim::parse_step(nlohmann::json::parse(text), parsed, error)) << text << ": " << error;
        sim::Scenario s;
        ASSERT_TRUE(
            sim::parse_scenario(with_steps(std::string("\n  ") + text + ",\n  " + text), "f", s, error))
            << error;
        ASSERT_EQ(s.steps.size(), 2u);
        // The step is written twice and the second copy is read, so the list has to find a step
        // that lies behind another one and not merely the first it holds.
        sim::Step kept = s.steps[1];
        EXPECT_EQ(kept.where, "f:3:3: step 2") << text;
        EXPECT_EQ(kept.kind, parsed.kind) << text;
        EXPECT_EQ(kept.tokens, parsed.tokens) << text;
        EXPECT_EQ(kept.values.size(), parsed.values.size()) << text;
        // The size check above does not stop the test when it fails, so the loop is bounded by
        // both lists to avoid reading past the shorter one.
        for (size_t i = 0; i < kept.values.size() && i < parsed.values.size(); ++i) {
            EXPECT_EQ(kept.values[i].first, parsed.values[i].first) << text;
            // A NaN is not equal even to itself, so an ordinary comparison would fail for the
            // "nan" row. The check asks whether both sides agree on being NaN.
            EXPECT_EQ(std::isnan(kept.values[i].second), std::isnan(parsed.values[i].second)) << text;
        }
        EXPECT_EQ(kept.keys, parsed.keys) << text;
        EXPECT_EQ(kept.expressions, parsed.expressions) << text;
        // The sign is compared separately because -0.0 equals 0.0, so the equality check on the
        // next line could not see a lost minus sign.
        EXPECT_EQ(std::signbit(kept.number), std::signbit(parsed.number)) << text;
        EXPECT_EQ(kept.number, parsed.number) << text;
        EXPECT_EQ(
            std::make_tuple(kept.count, kept.advance, kept.placement, kept.x, kept.y, kept.hold, kept.night),
            std::make_tuple(parsed.count, parsed.advance, parsed.placement, parsed.x, parsed.y, parsed.hold,
                            parsed.night))
            << text;
        EXPECT_EQ(kept.gauge, parsed.gauge) << text;
        EXPECT_EQ(kept.file, parsed.file) << text;
        EXPECT_EQ(kept.expect.gauge, parsed.expect.gauge) << text;
        EXPECT_EQ(kept.expect.elements.size(), parsed.expect.elements.size()) << text;
        EXPECT_EQ(kept.expect.vars, parsed.expect.vars) << text;
    }
}

// A step refused after a fault in the document's syntax further on: the
// syntax is named first, as when the whole tree was read before the steps.
TEST(ScenarioSteps, SyntaxFaultsComeBeforeStepFaults) {
    sim::Scenario s;
    std::string error;
    // The first step is already wrong, with a count of -1, but the extra closing bracket after the
    // list makes the document itself invalid, and that fault has to win.
    EXPECT_FALSE(
        sim::parse_scenario(R"({"gauges": [], "steps": [{"update": -1}, {"update": 1}]] })", "f", s, error));
    EXPECT_NE(error.find("not valid JSON"), std::string::npos) << error;
    // The same rule holds between fields: the wrong "gauges" value is reported ahead of the
    // negative count in the step. The full text is compared, so no step position may appear in it.
    EXPECT_FALSE(sim::parse_scenario(R"({"gauges": 3, "steps": [{"update": -1}]})", "f", s, error));
    EXPECT_EQ(error, "f: \"gauges\" must list the gauges to place");
    // A refused scenario must not hand back steps, even though the text contained a step list.
    EXPECT_TRUE(s.steps.empty());
    // The first step is valid here, so the second is named. The prefix takes 25 columns, the first
    // step 13 and the comma and space 2, which puts the second step at column 41.
    EXPECT_FALSE(
        sim::parse_scenario(R"({"gauges": [], "steps": [{"update": 1}, {"update": -1}]})", "f", s, error));
    EXPECT_EQ(error, "f:1:41: step 2: update takes a count of 0 or more");
    // Only the top-level list holds steps: a "steps" list deeper down is a field like any other.
    EXPECT_FALSE(sim::parse_scenario(R"({"gauges": [], "note": {"steps": [1]}, "steps": [{"nope": 1}]})", "f",
                                     s, error));
    // The nested list's 1 is not counted as a step, so the unknown action is step 1 of the outer
    // list.
    EXPECT_NE(error.find("step 1: unknown step \"nope\""), std::string::npos) << error;
}

// The temporary folder stands in for paths that exist but are not files. It must be refused by
// kind, before anything tries to read it as scenario text.
TEST(ScenarioLimits, FilesThatAreNotRegularAreRefused) {
    sim::Scenario s;
    std::string error;
    EXPECT_FALSE(sim::load_scenario_file(::testing::TempDir(), s, error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

// A row with no words expects a refusal and uses the message, and one with words expects exactly
// those and leaves the message empty. One entry may yield two words, as an ADF frequency does.
struct TokenCase {
    const char* name;
    const char* entry;                         // inside "tokens": {...}
    std::vector<std::pair<int, double>> words; // what the host is given; empty: refused
    const char* message;                       // part of the refusal
};

// Values are packed as decimal digits, one per four bits. Code 7000 becomes 0x7000 and 12 becomes
// 0x0012. COM and NAV frequencies drop the leading 1 and keep two decimals, so 123.45 becomes
// 0x2345 and 108 becomes 0x0800. An ADF frequency is split: 1250.5 gives 0x250 in token 16 and
// 0x105 in token 18, which holds the thousands digit above the tenths. Because setting token 16
// also writes token 18, giving both in one step counts as setting token 18 twice. Text such as
// "0x7000" passes as a raw word.
TEST(ScenarioTokens, ValuesInTheSimulatorsOwnTerms) {
    // clang-format off
    const TokenCase cases[] = {
        {"code as a number",        R"("38": 7000)",                     {{38, 0x7000}}, ""},
        {"code by name, as text",   R"("TRANSPONDER_CODE": "7000")",     {{38, 0x7000}}, ""},
        {"code as a raw word",      R"("TRANSPONDER_CODE": "0x7000")",   {{38, 0x7000}}, ""},
        {"code with leading zeros", R"("38": 12)",                       {{38, 0x0012}}, ""},
        {"code digit 8",            R"("38": 7800)",                     {}, "token 38 (TRANSPONDER_CODE): 7800 is not a code of 4 octal digits"},
        {"code of five digits",     R"("38": 17000)",                    {}, "not a code of 4 octal digits"},
        {"negative code",           R"("38": -1)",                       {}, "not a code of 4 octal digits"},
        {"code text too short",     R"("38": "12")",                     {}, "token 38: expected a number"},
        {"code not a number",       R"("38": "nan")",                    {}, "takes a 32-bit word, not \"nan\""},
        {"COM in MHz",              R"("COM_FREQUENCY": 123.45)",        {{23, 0x2345}}, ""},
        {"NAV in MHz",              R"("NAV1_FREQUENCY": 108)",          {{24, 0x0800}}, ""},
        {"standby in MHz",          R"("617": 199.99)",                  {{617, 0x9999}}, ""},
        {"MHz out of band",         R"("23": 200)",                      {}, "token 23 (COM1_FREQUENCY) takes a frequency in MHz from 100 to 199.99"},
        {"MHz as digits",           R"("23": 2345)",                     {}, "in MHz from 100 to 199.99"},
        {"MHz too fine",            R"("23": 118.025)",                  {}, "at most two decimals"},
        {"ADF in kHz",              R"("ADF_FREQUENCY": 1250.5)",        {{16, 0x250}, {18, 0x105}}, ""},
        {"ADF below 1000 kHz",      R"("16": 350)",                      {{16, 0x350}, {18, 0}}, ""},
        {"ADF extended alone",      R"("18": 1250.5)",                   {{18, 0x105}}, ""},
        {"ADF too fine",            R"("16": 350.25)",                   {}, "at most one decimal"},
        {"ADF and its extension",   R"("16": 350, "18": "0x0")",         {}, "token 18 (ADF_EXTENDED_FREQUENCY) is set twice in one step"},
        {"number and name at once", R"("38": 7000, "TRANSPONDER_CODE": 7000)", {}, "token 38 (TRANSPONDER_CODE) is set twice"},
        {"plain token by name",     R"("NAV1_DME_DISTANCE": 12.5)",      {{31, 12.5}}, ""},
        {"plain token by alias",    R"("DME1_DISTANCE": "-inf")",        {{31, -HUGE_VAL}}, ""},
        {"plain token unchanged",   R"("386": 1e300)",                   {{386, 1e300}}, ""},
        {"name in wrong case",      R"("transponder_code": 7000)",       {}, "unknown token \"transponder_code\""},
    };
    // clang-format on
    for (const TokenCase& c : cases) {
        sim::Scenario s;
        std::string error;
        bool ok =
            sim::parse_scenario(with_steps(std::string("{\"tokens\": {") + c.entry + "}}"), "test", s, error);
        // An empty word list selects the refusal path, and the row ends there because no step is
        // left to inspect.
        if (c.words.empty()) {
            EXPECT_FALSE(ok) << c.name;
            EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
            continue;
        }
        ASSERT_TRUE(ok) << c.name << ": " << error;
        ASSERT_EQ(s.steps.size(), 1u) << c.name;
        // The whole list is compared, including its order and length, so an extra or missing
        // companion word fails the row as a wrong value does.
        EXPECT_EQ(s.steps[0].tokens, c.words) << c.name;
    }
}

using ScenarioExpect = HostTest;

// The options keep only a pointer to the stream, so the stream must outlive the run that uses
// them.
sim::RunOptions quiet(std::ostream& warnings) {
    sim::RunOptions options;
    options.warnings = &warnings;
    return options;
}

TEST_F(ScenarioExpect, WhatHoldsPassesAndWhatDiffersFailsNamingTheElement) {
    // These are three steps: tokens, variables and one update that lets the gauges take the values
    // in. The expect step appended after them is therefore step 4, and the trailing comma is there
    // to join it on.
    const std::string set_up = R"({"tokens": {"TRANSPONDER_CODE": 7000, "COM_FREQUENCY": 123.45,
                                               "ADF_FREQUENCY": 1250.5}},
                                  {"vars": {"SW_TRANS_POS": 3}}, {"update": 1},)";
    const std::string gauges = R"("RadioTrans", "RadioCom1Nav1", "RadioAdf")";
    // An empty message means the run must succeed. The ADF value 592 is the word 0x250 in decimal
    // (2 * 256 + 5 * 16), while the text of the same element shows the full 1250.5. SW_TRANS_POS
    // is 3, so the row wanting 2 and hidden true gets two mismatches in one message, joined by a
    // semicolon. In the variables row SW_NONE is reported first although it is written second, so
    // the report does not follow the written order.
    const Refused cases[]    = {
           {"all hold",
            with_steps(
                set_up + R"({"expect": {"gauge": "RadioAdf", "elements": {"1.1": {"text": "1250.5", "value": 592,
                                 "hidden": false, "drawn": true}, "1": {"value": null}}}},
                                {"expect": {"gauge": "RadioCom1Nav1", "elements": {"1.1": {"text": "123.45"}}}},
                                {"expect": {"gauge": "RadioTrans", "elements": {"1.1.1.1.1": {"value": 7}}}},
                                {"expect": {"vars": {"SW_TRANS_POS": 3, "SW_ADF_ON": 1}}})",
                gauges),
            ""},
           {"text differs",
            with_steps(set_up + R"({"expect": {"gauge": "RadioAdf", "elements": {"1.1": {"text": "0350.0"}}}})",
                       gauges),
            "step 4: expect: RadioAdf placement 0 element 1.1 text: wanted \"0350.0\", got \"1250.5\""},
           {"value and flag differ",
            with_steps(
                set_up +
                    R"({"expect": {"gauge": "RadioTrans", "elements": {"1.3": {"value": 2, "hidden": true}}}})",
                gauges),
            "RadioTrans placement 0 element 1.3 value: wanted 2, got 3; RadioTrans placement 0 element 1.3 "
               "hidden: "
               "wanted true, got false"},
           {"no such element",
            with_steps(set_up + R"({"expect": {"gauge": "RadioAdf", "elements": {"1.9": {"value": 0}}}})",
                       gauges),
            "RadioAdf placement 0 element 1.9: wanted an element, got none at that position"},
           {"not placed",
            with_steps(set_up + R"({"expect": {"gauge": "FuelFlow", "elements": {"1": {"value": null}}}})",
                       gauges),
            "FuelFlow placement 0 is not placed by this scenario"},
           {"variable differs",
            with_steps(set_up + R"({"expect": {"vars": {"SW_TRANS_POS": 4, "SW_NONE": 0}}})", gauges),
            "variable SW_NONE: wanted 0, got no such variable; variable SW_TRANS_POS: wanted 4, got 3"},
           {"text of a drum",
            with_steps(set_up + R"({"expect": {"gauge": "RadioTrans", "elements": {"1.3": {"text": "3"}}}})",
                       gauges),
            "text: wanted \"3\", got no text (not a string element)"},
    };
    for (const Refused& c : cases) {
        std::string error;
        // The old host is destroyed before the next is created. Assigning directly would build the
        // new one while the old still existed, and keeping the old one would carry its placed
        // gauges into the next row.
        host.reset();
        host = sim::Host::create(avistack_test::module_path(), error);
        ASSERT_TRUE(host) << error;
        sim::Scenario s;
        // Each row must be readable, including those that expect a failure, so that the failure
        // can only come from running the expect step.
        ASSERT_TRUE(sim::parse_scenario(c.text, "test", s, error)) << c.name << ": " << error;
        std::ostringstream warnings;
        bool ok = sim::run_scenario(*host, s, quiet(warnings), error);
        // The run must succeed exactly when the row has no message, so an expectation that wrongly
        // passes is caught as well as one that wrongly fails.
        EXPECT_EQ(ok, std::string(c.message).empty()) << c.name << ": " << error;
        if (!ok) {
            EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
        }
    }
}

TEST(ScenarioExpectReading, MalformedExpectationsAreRefused) {
    // These faults are found while reading, before a host exists. The gauge name "G" is never
    // looked up, so a row needs neither a placed gauge nor a real one.
    const Refused cases[] = {
        {"bad position", with_steps(R"({"expect": {"gauge": "G", "elements": {"1..2": {"value": 0}}}})"),
         "\"1..2\" is not a tree position"},
        {"position from 0", with_steps(R"({"expect": {"gauge": "G", "elements": {"0.1": {"value": 0}}}})"),
         "not a tree position"},
        {"not a callback name",
         with_steps(R"({"expect": {"gauge": "G", "elements": {"adf text": {"value": 0}}}})"),
         "\"adf text\" is not a tree position such as \"1\" or \"1.2\", nor a callback name"},
        {"no gauge", with_steps(R"({"expect": {"elements": {"1": {"value": 0}}}})"),
         "\"elements\" need a \"gauge\""},
        {"checks nothing", with_steps(R"({"expect": {}})"), "expect checks nothing"},
        {"unknown check", with_steps(R"({"expect": {"gauge": "G", "elements": {"1": {"colour": 0}}}})"),
         "element 1: unknown field \"colour\""},
        {"hidden not a flag", with_steps(R"({"expect": {"gauge": "G", "elements": {"1": {"hidden": 1}}}})"),
         "hidden is true or false"},
        {"text not a string", with_steps(R"({"expect": {"gauge": "G", "elements": {"1": {"text": 5}}}})"),
         "text must be a string"},
    };
    for (const Refused& c : cases) {
        sim::Scenario s;
        std::string error;
        EXPECT_FALSE(sim::parse_scenario(c.text, "test", s, error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

TEST_F(ScenarioExpect, NamesTheModuleNeverUsedAreWarnedAbout) {
    // Each step pairs a name the module uses with a near miss: a zero in place of the letter O,
    // DISTANS for DISTANCE, and an expression without the space after its comma. The last pair
    // shows that expressions are matched by their exact text. The delimiter j is needed because
    // the expressions end in a parenthesis and a quote.
    const std::string steps = R"j({"vars": {"SW_COM1_0N": 0, "SW_COM1_ON": 0}},
        {"sim": {"GPS WP DISTANCE": 3, "GPS WP DISTANS": 3}},
        {"calc_fail": ["(L:SW_COM1_ON, number)", "(L:SW_COM1_ON,number)"]}, {"update": 1})j";
    sim::Scenario s;
    std::string error;
    ASSERT_TRUE(sim::parse_scenario(with_steps(steps, R"("RadioCom1Nav1", "FuelFlow")"), "test", s, error))
        << error;
    std::ostringstream warnings;
    // Unused names only produce warnings, so the run itself must still succeed.
    ASSERT_TRUE(sim::run_scenario(*host, s, quiet(warnings), error)) << error;
    // The full output is compared, so a warning about one of the correctly spelled names would
    // fail the test too. The first step is at column 53, after the 25-character prefix and 27
    // characters of gauge names, and the later ones are indented by eight spaces.
    EXPECT_EQ(
        warnings.str(),
        "test:1:53: step 1: warning: panel variable \"SW_COM1_0N\" is never used by the module in this run\n"
        "test:2:9: step 2: warning: sim variable \"GPS WP DISTANS\" is never used by the module in this run\n"
        "test:3:9: step 3: warning: expression \"(L:SW_COM1_ON,number)\" is never used by the module in "
        "this run\n");
}

TEST(ScenarioFilesState, EachStatesWhatItShowsWithExpectSteps) {
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(AVISTACK_SCENARIOS)) {
        if (entry.path().extension() != ".json") continue;
        sim::Scenario s;
        std::string error;
        // A file that names an expected failure may already be refused on loading. That is
        // accepted here, while any other file has to load.
        ASSERT_TRUE(sim::load_scenario_file(entry.path().string(), s, error) || !s.expect_failure.empty())
            << error;
        if (!s.expect_failure.empty()) continue; // it states the failure it ends with
        ++files;
        // One expect step anywhere in the scenario is enough, whatever its position or the number
        // of things it checks.
        bool expects = std::any_of(s.steps.begin(), s.steps.end(), [](const sim::Step& step) {
            return step.kind == sim::Step::Kind::Expect;
        });
        EXPECT_TRUE(expects) << entry.path().filename() << " runs without checking what it shows";
    }
    // Only files meant to succeed are counted, so this floor shows that the check above really ran
    // on a good number of them.
    EXPECT_GT(files, 20u);
}

} // namespace
