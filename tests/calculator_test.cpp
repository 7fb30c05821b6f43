// The host calculator: the postfix words it knows, what an expression leaves
// in the variables, and the message for every text it cannot run.
#include "sim/host/calculator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

namespace {

// Backs the calculator's context with two maps and one event text, so a test can preset what an
// expression reads and inspect what it wrote. Reads go through operator[], which gives 0.0 for a
// name nobody set and also creates the entry. A check that a variable was never written must
// therefore use count(), not a read.
class Variables : public sim::CalculatorContext {
  public:
    double panel_variable(const std::string& name) override { return panel[name]; }
    void set_panel_variable(const std::string& name, double value) override { panel[name] = value; }
    double sim_variable(const std::string& name) override { return sim[name]; }
    std::string mouse_event() override { return event; }

    std::map<std::string, double> panel, sim;
    std::string event;
};

struct ResultCase {
    const char* code;
    double result;
};

// Runs each expression once and compares the number left at the end. Text without any word, or a
// branch not taken, leaves nothing and counts as 0. Nested blocks bind to the nearest if{: in "1
// if{ 0 if{ 5 } els{ 6 } } els{ 7 }" the outer 1 enters the first block, the inner 0 picks 6, and
// the 7 is skipped.
TEST(Calculator, WordsGiveTheirResults) {
    // clang-format off
    const ResultCase cases[] = {
        {"",                                  0.0},
        {"   ",                               0.0},
        {"2.5",                               2.5},
        {"-1e2",                              -100.0},
        {".5",                                0.5},
        {"(L:X, number)",                     3.0},
        {"(L:Unset, number)",                 0.0},
        {"(A:GPS WP DISTANCE, nmiles)",       12.5},
        {"(L:X, number) !",                   0.0},
        {"0 !",                               1.0},
        {"-0 !",                              1.0},
        {"0.5 !",                             0.0},
        {"3 ++",                              4.0},
        {"3 --",                              2.0},
        {"5 4 min",                           4.0},
        {"5 4 max",                           5.0},
        {"2 2 ==",                            1.0},
        {"2 3 ==",                            0.0},
        {"0 0 or",                            0.0},
        {"0 2 or",                            1.0},
        {"'a' 'a' scmp",                      0.0},
        {"'a' 'b' scmp",                      -1.0},
        {"'b' 'a' scmp",                      1.0},
        {"1 if{ 10 } els{ 20 }",              10.0},
        {"0 if{ 10 } els{ 20 }",              20.0},
        {"0 if{ 10 }",                        0.0},
        {"1 if{ 0 if{ 5 } els{ 6 } } els{ 7 }", 6.0},
        {"0 if{ 1 if{ 5 } els{ 6 } } els{ 7 }", 7.0},
        {"1\t2\nmax",                         2.0},
    };
    // clang-format on
    for (const ResultCase& c : cases) {
        // A new context per case keeps the entries one expression creates away from the next.
        Variables v;
        v.panel["X"]             = 3.0;
        v.sim["GPS WP DISTANCE"] = 12.5;
        // The start value -99 is no case's answer, so an expected 0.0 proves that evaluate stored
        // a result.
        double result            = -99.0;
        std::string error;
        EXPECT_TRUE(sim::evaluate(c.code, v, result, error)) << c.code << ": " << error;
        EXPECT_EQ(result, c.result) << c.code;
    }
}

// Each case presets X, runs the code once and reads X back. The clamped step "++ 4 min" goes from
// 3 to 4, and from 4 to 5 and back to 4, so it stops at the top. The event cases compare scmp's
// answer with 0 because scmp gives 0 for equal texts; without "0 ==" a match would count as false.
TEST(Calculator, WritesLandInThePanelVariables) {
    struct Case {
        const char* code;
        const char* event;
        double before, after;
    };
    // clang-format off
    const Case cases[] = {
        {"1 (>L:X, number)",                                  "",           0, 1},
        {"(L:X, number) ! (>L:X, number)",                    "",           1, 0},
        {"(L:X, number) ! (>L:X, number)",                    "",           0, 1},
        {"(L:X, number) ! (>L:X, number)",                    "",           0.5, 0},
        {"(L:X, number) ++ 4 min (>L:X, number)",             "",           3, 4},
        {"(L:X, number) ++ 4 min (>L:X, number)",             "",           4, 4},
        {"(L:X, number) -- 0 max (>L:X, number)",             "",           0, 0},
        {"(M:Event) 'RightSingle' scmp 0 == if{ 7 (>L:X, number) }", "RightSingle", 0, 7},
        {"(M:Event) 'RightSingle' scmp 0 == if{ 7 (>L:X, number) }", "LeftSingle",  0, 0},
        {"1 if{ 2 (>L:X, number) } els{ 3 (>L:X, number) }",  "",           0, 2},
        {"0 if{ 2 (>L:X, number) } els{ 3 (>L:X, number) }",  "",           0, 3},
    };
    // clang-format on
    for (const Case& c : cases) {
        Variables v;
        v.panel["X"]  = c.before;
        v.event       = c.event;
        double result = -99.0;
        std::string error;
        EXPECT_TRUE(sim::evaluate(c.code, v, result, error)) << c.code << ": " << error;
        // X is preset in every case, so a skipped branch shows as the old value, as with
        // "LeftSingle", where 0 stays 0.
        EXPECT_EQ(v.panel["X"], c.after) << c.code << " with " << c.event << " from " << c.before;
        EXPECT_EQ(result, 0.0) << c.code << ": a write leaves the stack empty";
    }
}

struct ErrorCase {
    const char* code;
    const char* message; // part of the error
};

// The messages count characters from 1. In "1 (>L:X, number) sin" the number and its space take 1
// and 2, the variable takes 3 to 16 and a space 17, so "sin" stands at 18. Some rows fail on how
// the text is written, others on what the stack holds when a word runs.
TEST(Calculator, TextsItCannotRunAreRefusedWithTheReasonAndChangeNothing) {
    // clang-format off
    const ErrorCase cases[] = {
        {"1 2 +",                          "\"+\" at character 5 is no word this calculator knows"},
        {"1 (>L:X, number) sin",           "\"sin\" at character 18 is no word"},
        {"0x10",                           "\"0x10\" at character 1 is no word"},
        {"nan",                            "\"nan\" at character 1 is no word"},
        {"1e999",                          "the number 1e999 is out of range"},
        {"1e",                             "\"1e\" at character 1 is no word"},
        {"(L:X, number",                   "the ( at character 1 is never closed with )"},
        {"'open",                          "the ' at character 1 is never closed with '"},
        {"(L:(X), number)",                "holds another ("},
        {"(L:X)",                          "(L:X) needs a name, a comma and a unit"},
        {"(L:, number)",                   "needs one name and one unit"},
        {"(L:X, number, bool)",            "needs one name and one unit"},
        {"(K:COM_RADIO, number)",          "(K:COM_RADIO, number) is no variable this calculator knows"},
        {"(M:Event)",                      "(M:Event) is only known while a mouse click is handled"},
        {"!",                              "! needs a number and the stack is empty"},
        {"1 min",                          "min needs a number and the stack is empty"},
        {"'a' ++",                         "++ needs a number, not the text 'a'"},
        {"1 'a' scmp",                     "scmp needs a text, not a number"},
        {"'a'",                            "the expression ends with a text"},
        {"'a' (>L:X, number)",             "(>L:X, number) needs a number, not the text 'a'"},
        {"1 if{ 2",                        "an if{ block is never closed with }"},
        {"1 }",                            "a } closes no block"},
        {"els{ 1 }",                       "els{ must follow the } of an if{ block"},
        {"1 if{ 2 } 3 els{ 4 }",           "els{ must follow the } of an if{ block"},
        {"1 if{ 2 } els{ 3 } els{ 4 }",    "els{ must follow the } of an if{ block"},
        {"if{ }",                          "if{ needs a number and the stack is empty"},
    };
    // clang-format on
    for (const ErrorCase& c : cases) {
        Variables v;
        v.panel["X"]  = 5.0;
        double result = -99.0;
        std::string error;
        EXPECT_FALSE(sim::evaluate(c.code, v, result, error)) << c.code;
        // Only a part of the message is compared, so the wording around it may change without
        // breaking the table.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.code << ": " << error;
        // On failure the caller's result keeps its old value; it is not reset to 0.
        EXPECT_EQ(result, -99.0) << c.code;
    }
    // A text that cannot be read runs nothing, not even the writes before the fault.
    Variables v;
    double result = 0.0;
    std::string error;
    EXPECT_FALSE(sim::evaluate("1 (>L:X, number) bogus", v, result, error));
    // This context never had an X, so a missing entry proves that the leading write did not run.
    // Reading v.panel["X"] here would create the entry.
    EXPECT_EQ(v.panel.count("X"), 0u);
}

// Goes one past each limit and expects the message for that limit. The numbers in the messages are
// spelled out, so changing a constant in the header means changing them here too.
TEST(Calculator, LimitsBoundTextStackAndNesting) {
    Variables v;
    double result = 0.0;
    std::string error;
    // Blank text is valid and gives 0, so 4097 spaces can be refused for their length alone.
    EXPECT_FALSE(sim::evaluate(std::string(sim::kCalculatorMaxText + 1, ' '), v, result, error));
    EXPECT_NE(error.find("at most 4096 are read"), std::string::npos) << error;

    std::string deep;
    // The <= makes this 65 pushes, one more than the 64 values the stack may hold.
    for (size_t i = 0; i <= sim::kCalculatorMaxStack; ++i)
        deep += "1 ";
    EXPECT_FALSE(sim::evaluate(deep, v, result, error));
    EXPECT_NE(error.find("the stack grows past 64 values"), std::string::npos) << error;

    std::string nested, closed;
    // Opens 17 blocks, one too many. Each if{ takes the 1 before it, so the stack limit is not
    // reached, and the matching closers rule out the message about an unclosed block.
    for (size_t i = 0; i <= sim::kCalculatorMaxBlocks; ++i)
        nested += "1 if{ ", closed += "} ";
    EXPECT_FALSE(sim::evaluate(nested + closed, v, result, error));
    EXPECT_NE(error.find("blocks nest deeper than 16"), std::string::npos) << error;
}

// parse_expression accepts far less than evaluate: one variable read, or the number 1 followed by
// one panel write, with spaces allowed around them. The toggle "(L:A, number) ! (>L:A, number)"
// runs in evaluate but is refused here, as is a write with no number before it.
TEST(Calculator, TheModulesOwnFormsAreTold) {
    struct Case {
        const char* text;
        bool parsed;
        sim::Expression::Kind kind;
        const char* name;
    };
    using K = sim::Expression::Kind;
    // clang-format off
    const Case cases[] = {
        {"(L:SW_COM1_ON, number)",          true,  K::ReadPanelVariable,  "SW_COM1_ON"},
        {" 1 (>L:SW_COM1_ON, number) ",     true,  K::WritePanelVariable, "SW_COM1_ON"},
        {"(A:GPS GROUND SPEED,  knots)",    true,  K::ReadSimVariable,    "GPS GROUND SPEED"},
        {"(L:A, number) ! (>L:A, number)",  false, K::ReadPanelVariable,  ""},
        {"(>L:A, number)",                  false, K::ReadPanelVariable,  ""},
        {"bogus",                           false, K::ReadPanelVariable,  ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        sim::Expression e;
        EXPECT_EQ(sim::parse_expression(c.text, e), c.parsed) << c.text;
        // For a refused text only the return value counts; the kind and name in those rows are not
        // compared.
        if (!c.parsed) continue;
        EXPECT_EQ(e.kind, c.kind) << c.text;
        EXPECT_EQ(e.name, c.name) << c.text;
    }
}

} // namespace
