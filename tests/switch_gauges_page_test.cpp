// The switch gauges of docs/switches.md, read from the page itself: their
// expressions run through the host's calculator on the sample panel, and
// each click changes the variable the module reads and so the gauges it
// powers. The page covers every variable the module reads, and its panel.cfg
// lines place every gauge it gives. The page shows the gauge files of
// resources/switches/avistack_switches as they are, and the sample panel
// places them by the page's lines.
#include "sim/host/calculator.h"
#include "sim/check/watch.h"
#include "support/host_fixture.h"
#include "support/sample_panel.h"

#include <tinyxml2.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <set>

namespace {

using avistack_test::HostTest;

// One gauge as the page writes it. The value and click texts stay unevaluated, so a test can hand
// them to the host's calculator itself, and an empty kinds is how the tests tell the toggles from
// the mode knob.
struct SwitchGauge {
    std::string name;
    std::string value; // the Select's Value expression
    std::string click;
    std::string kinds; // the Click's Kind attribute, empty for a plain click
};

// The fenced blocks of one language, in page order.
std::vector<std::string> fenced_blocks(const std::string& page, const std::string& language) {
    std::vector<std::string> blocks;
    const std::string open = "```" + language + "\n";
    // Each search resumes past the closing fence, so that fence is not taken for an opening one.
    // The opening must be the language and a newline at once.
    for (size_t at = page.find(open); at != std::string::npos; at = page.find(open, at)) {
        size_t start = at + open.size();
        size_t end   = page.find("```", start);
        // An unclosed block ends the scan and is dropped; the blocks before it are still returned.
        if (end == std::string::npos) break;
        // The newline before the closing fence stays in the block, so a block can be compared with
        // a whole file.
        blocks.push_back(page.substr(start, end - start));
        at = end + 3;
    }
    return blocks;
}

// The child elements along a path, or null where one is missing.
const tinyxml2::XMLElement* child(const tinyxml2::XMLElement* e, std::initializer_list<const char*> path) {
    // Null passes through every remaining step, so callers may start from a null element and need
    // to test only the result.
    for (const char* name : path)
        e = e == nullptr ? nullptr : e->FirstChildElement(name);
    return e;
}

// Each gauge of the page, parsed as the simulator's XML reader would.
std::vector<SwitchGauge> read_switch_gauges(const std::string& page) {
    std::vector<SwitchGauge> gauges;
    for (const std::string& block : fenced_blocks(page, "xml")) {
        tinyxml2::XMLDocument doc;
        EXPECT_EQ(doc.Parse(block.c_str(), block.size()), tinyxml2::XML_SUCCESS) << doc.ErrorStr() << "\n"
                                                                                 << block;
        const tinyxml2::XMLElement* gauge = doc.FirstChildElement("Gauge");
        const tinyxml2::XMLElement* value = child(gauge, {"Element", "Select", "Value"});
        const tinyxml2::XMLElement* click = child(gauge, {"Mouse", "Area", "Click"});
        // A parse failure above does not stop the loop. It can leave any of these pointers null,
        // so all are tested before their text is read.
        if (gauge == nullptr || gauge->Attribute("Name") == nullptr || value == nullptr ||
            value->GetText() == nullptr || click == nullptr || click->GetText() == nullptr) {
            ADD_FAILURE() << "a switch gauge needs a Name, Element/Select/Value and Mouse/Area/Click:\n"
                          << block;
            // A malformed block is reported and left out, and the blocks after it are still read.
            continue;
        }
        const char* kinds = click->Attribute("Kind");
        // tinyxml2 returns null for an absent attribute, which a std::string must not be built
        // from.
        gauges.push_back({gauge->Attribute("Name"), value->GetText(), click->GetText(), kinds ? kinds : ""});
    }
    return gauges;
}

// The page is parsed on the first call and the same vector is returned from then on, so iterators
// from separate calls belong together. Parse failures are therefore reported in whichever test
// calls first.
const std::vector<SwitchGauge>& page_gauges() {
    static const std::vector<SwitchGauge> gauges =
        read_switch_gauges(avistack_test::read_source_file("docs/switches.md"));
    return gauges;
}

// The panel variable a gauge's Value reads.
std::string variable_of(const SwitchGauge& g) {
    // Value must be nothing but a read of one panel variable. Any larger expression fails here,
    // but the caller still gets a name back and goes on.
    sim::Expression e;
    EXPECT_TRUE(sim::parse_expression(g.value, e) && e.kind == sim::Expression::Kind::ReadPanelVariable)
        << g.name << ": " << g.value;
    return e.name;
}

// Every test starts from the sample panel with tuned radios, two updates in. A wrong gauge count
// is fatal in SetUp, so the test body does not run on a page that was read only in part.
class SwitchGaugesPage : public HostTest {
  protected:
    void SetUp() override {
        HostTest::SetUp();
        avistack_test::place_sample_panel(*host);
        avistack_test::tune_radios(*host);
        update(2, false);
        // Seven toggles and the mode knob.
        ASSERT_EQ(page_gauges().size(), 8u);
    }
    // Evaluates code as if the named mouse event had set it off; the event stays empty for a Value
    // expression. A failed calculation is reported with its source, and the test carries on.
    double run(const std::string& code, const std::string& event = {}) {
        double result = 0.0;
        std::string error;
        EXPECT_TRUE(host->calculate(code, event, result, error)) << error << "\nin: " << code;
        return result;
    }
};

TEST_F(SwitchGaugesPage, CoversEveryVariableTheModuleReadsAndPlacesEveryGauge) {
    // The variables the module evaluates on a fresh load.
    host.reset();
    std::string error;
    // SetUp's host has already run updates, so it is dropped and a new one takes its place.
    host = sim::Host::create(avistack_test::module_path(), error);
    ASSERT_TRUE(host) << error;
    avistack_test::place_sample_panel(*host);
    // The watch has to be in place before the update whose reads it is asked for.
    sim::ModuleWatch watch(*host);
    update(1, false);
    std::vector<std::string> module_reads = watch.panel_variables();
    std::vector<std::string> page_reads;
    for (const SwitchGauge& g : page_gauges())
        page_reads.push_back(variable_of(g));
    // Sorting takes order out of the comparison but keeps duplicates, so a variable that two page
    // gauges read would not match a single entry on the module's side.
    std::sort(module_reads.begin(), module_reads.end());
    std::sort(page_reads.begin(), page_reads.end());
    EXPECT_EQ(page_reads, module_reads);

    std::vector<std::string> placed, given;
    for (const std::string& block :
         fenced_blocks(avistack_test::read_source_file("docs/switches.md"), "ini")) {
        // The page shows bare gauge lines, so a window header is put in front to give the parser a
        // window to file them under, read back as windows.at(0).
        sim::PanelConfig config = sim::parse_panel_config("[Window00]\n" + block);
        EXPECT_TRUE(config.problems.empty()) << block;
        for (const sim::PanelGauge& line : config.windows.at(0).gauges)
            if (line.module == "avistack_switches") placed.push_back(line.gauge);
    }
    for (const SwitchGauge& g : page_gauges())
        given.push_back(g.name);
    std::sort(placed.begin(), placed.end());
    std::sort(given.begin(), given.end());
    EXPECT_EQ(placed, given);
}

TEST(SwitchGaugeFiles, ThePageShowsEachFileAsItIsAndTheSamplePanelPlacesThemByItsLines) {
    const std::string page = avistack_test::read_source_file("docs/switches.md");
    std::set<std::string> shown, files;
    for (const std::string& block : fenced_blocks(page, "xml")) {
        tinyxml2::XMLDocument doc;
        // Fatal, because a block that fails to parse may have no root element to take the name
        // from.
        ASSERT_EQ(doc.Parse(block.c_str(), block.size()), tinyxml2::XML_SUCCESS) << block;
        const char* name = doc.RootElement()->Attribute("Name");
        ASSERT_NE(name, nullptr) << block;
        shown.insert(name);
        // The match is exact, down to whitespace and the last newline.
        EXPECT_EQ(block, avistack_test::read_source_file("resources/switches/avistack_switches/" +
                                                         std::string(name) + ".xml"))
            << name << ": the page and the file differ";
    }
    for (const auto& entry :
         std::filesystem::directory_iterator(avistack_test::switch_gauges_dir() + "/avistack_switches"))
        if (entry.path().extension() == ".xml") files.insert(entry.path().stem().string());
    // Equal sets catch both a file the page leaves out and a block with no file. File stems are
    // compared with Name attributes, so a gauge must be named as its file is.
    EXPECT_EQ(shown, files);

    std::vector<std::string> page_lines, panel_lines;
    for (const std::string& block : fenced_blocks(page, "ini")) {
        std::istringstream in(block);
        for (std::string line; std::getline(in, line);)
            if (line.find("avistack_switches!") != std::string::npos) page_lines.push_back(line);
    }
    std::istringstream panel(avistack_test::read_source_file("docs/sample-panel.cfg"));
    for (std::string line; std::getline(panel, line);)
        if (line.find("avistack_switches!") != std::string::npos) panel_lines.push_back(line);
    // These lists are not sorted, so the order of the lines counts as well as their text.
    EXPECT_EQ(page_lines, panel_lines);
}

TEST_F(SwitchGaugesPage, EachClickFlipsItsSwitchAndTheGaugesItPowersFollow) {
    // Taken once for the whole loop: each toggle must bring the panel back to this state, or the
    // next gauge's comparison would include leftovers.
    const auto rest = avistack_test::panel_state(*host);
    int toggles     = 0;
    for (const SwitchGauge& g : page_gauges()) {
        // Clicks with a Kind attribute belong to the mode knob, which has its own test.
        if (!g.kinds.empty()) continue;
        ++toggles;
        SCOPED_TRACE(g.name);
        const std::string v = variable_of(g);
        const double before = var(v);
        EXPECT_EQ(run(g.value), before);
        run(g.click, "LeftSingle");
        const double flipped = before == 0.0 ? 1.0 : 0.0;
        EXPECT_EQ(var(v), flipped);
        EXPECT_EQ(run(g.value), flipped);
        // The click changes only the variable; the module's gauges follow at the next update, so
        // the panel state is read after it.
        update(1, false);
        // A reaction is listed per variable and new value, so the direction of the flip decides
        // which entry applies.
        auto reaction = std::find_if(
            avistack_test::switch_reactions().begin(), avistack_test::switch_reactions().end(),
            [&](const avistack_test::SwitchReaction& r) { return r.variable == v && r.value == flipped; });
        ASSERT_NE(reaction, avistack_test::switch_reactions().end()) << v;
        std::vector<std::string> want(reaction->reacting.begin(), reaction->reacting.end());
        // Whole lists are compared: a gauge that changed without being listed fails as surely as a
        // listed one that did not change.
        EXPECT_EQ(avistack_test::changed_gauges(rest, avistack_test::panel_state(*host)), want);
        avistack_test::expect_checks(*host, reaction->checks);
        // The second click has to restore the exact starting value, and after an update no gauge
        // may differ from rest.
        run(g.click, "LeftSingle");
        EXPECT_EQ(var(v), before);
        update(1, false);
        EXPECT_TRUE(avistack_test::changed_gauges(rest, avistack_test::panel_state(*host)).empty());
    }
    // Without this count, a page whose clicks all carried a Kind would pass with nothing tested.
    EXPECT_EQ(toggles, 7);
}

TEST_F(SwitchGaugesPage, TheModeKnobStepsFromOffToTestAndStops) {
    auto knob = std::find_if(page_gauges().begin(), page_gauges().end(),
                             [](const SwitchGauge& g) { return !g.kinds.empty(); });
    ASSERT_NE(knob, page_gauges().end());
    EXPECT_EQ(variable_of(*knob), "SW_TRANS_POS");
    EXPECT_EQ(knob->kinds, "LeftSingle+RightSingle+WheelUp+WheelDown");
    struct Turn {
        const char* event;
        double position;
    };
    // clang-format off
    const Turn turns[] = {
        {"LeftSingle", 0}, {"WheelDown", 0},                    // stops at OFF
        {"RightSingle", 1}, {"RightSingle", 2}, {"WheelUp", 3}, {"RightSingle", 4},
        {"RightSingle", 4}, {"WheelUp", 4},                     // stops at TST
        {"WheelDown", 3}, {"LeftSingle", 2}, {"WheelDown", 1}, {"LeftSingle", 0},
    };
    // clang-format on
    EXPECT_EQ(var("SW_TRANS_POS"), 0.0);
    // The turns run on from one another, each starting where the last one left the knob: the first
    // RightSingle takes 0 to 1, and the second takes 1 to 2.
    for (const Turn& t : turns) {
        SCOPED_TRACE(testing::Message() << t.event << " to " << t.position);
        run(knob->click, t.event);
        EXPECT_EQ(var("SW_TRANS_POS"), t.position);
        EXPECT_EQ(run(knob->value), t.position);
        update(1, false);
        // The module's own knob picture is numbered like the position, so position 4 must show
        // picture 4.
        EXPECT_EQ(element("RadioTrans", "1.3").picture, static_cast<int>(t.position));
    }
}

} // namespace
