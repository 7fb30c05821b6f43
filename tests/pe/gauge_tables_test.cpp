// The gauge-table reader and its comparison on a gauge module in miniature
// (fixtures/gauges.c), built for i686 and for x86-64: the good one matches its
// tables, and each fault built into a copy is reported, naming the gauge,
// element and field.
#include "gauge_check.h"
#include "pe_check.h"
#include "pe_image.h"

#include "tests/support/sanitizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using pecheck::ExpectedGauge;

const std::string kFixtures = PE_FIXTURES;
// The fixtures' folders, one per machine.
const char* const kMachines[] = {"i686", "x86_64"};

// What fixtures/gauges.c declares.
std::vector<ExpectedGauge> fixture_tables() {
    using namespace pecheck;
    // Used by both the drum 1.1 and the string 1.2, so a change here alters the expected list of
    // each, and the texts of the failure-list cases below must follow.
    const Failures electrical = {{20, 3}, {21, 3}, {9, 0}};
    // Order matters here: the cases below reach an element by its place in this list, not by its
    // number, so elements[1] is 1.1, elements[2] is 1.1.1 and elements[3] is 1.2. The reports
    // count mouse entries from 1, so mouse[1] is named entry 2. Put a new element or entry at the
    // end, or move those indexes with it.
    ExpectedGauge alpha{
        "Alpha",
        400,
        true,
        {
            face("1", 100, 0x1),
            drum("1.1", 101, 10, 20, 0x7, electrical, 23),
            icon("1.1.1", 103, 2, 5, 6, 0x3, {}, 0),
            text("1.2", 30, 40, 0x7, electrical, {31, 35, 355}, 144, 35, 8, 0x0060D0, {{4, 0, 2}, {5, 4, 5}}),
        },
        {
            parent(0, 0, 0, 0, 42762),
            key_child(1, 2, 3, 4, 1, 0x20200000, 0x10070),
            function_child(5, 6, 7, 8, 5, 0x20000000),
            end_of_parent(),
            end_of_list(),
        }};
    ExpectedGauge beta{"Beta", 300, false, {face("1", 200, 0x1)}, bare_mouse_list()};
    return {alpha, beta};
}

std::string gauges_fixture(const std::string& machine, const std::string& name) {
    return kFixtures + "/" + machine + "/gauges_" + name + ".dll";
}

// The problems found in a fixture, or the reason it cannot be read.
std::vector<std::string> check(const std::string& machine, const std::string& name,
                               const std::vector<ExpectedGauge>& tables) {
    std::string path = gauges_fixture(machine, name);
    std::ifstream in(path, std::ios::binary);
    // A function that returns a value cannot use ASSERT, so a missing file is recorded as a
    // failure and the reading goes on with no bytes.
    EXPECT_TRUE(in) << "cannot read " << path;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A PeError becomes one more line of the result, so a test can expect an unreadable file just
    // as it expects a difference; the cycle case relies on the words put in front.
    try {
        pecheck::PeImage image = pecheck::parse_pe(bytes.data(), bytes.size());
        pecheck::ImageView view(bytes.data(), bytes.size(), image);
        return pecheck::check_gauge_module(pecheck::read_gauge_module(view, image), view, tables);
    } catch (const pecheck::PeError& e) {
        return {std::string("cannot be read: ") + e.what()};
    }
}

// One newline follows each problem, so an empty list gives an empty text, a case can pin the end
// of a message with \n, and counting newlines counts the problems.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

class GaugeTables : public testing::TestWithParam<const char*> {};

// googletest takes only letters, digits and underscores in these names, so the folder names in
// kMachines have to keep to them.
INSTANTIATE_TEST_SUITE_P(Machines, GaugeTables, testing::ValuesIn(kMachines),
                         [](const testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

TEST_P(GaugeTables, GoodFixtureMatches) {
    // Comparing the text rather than the number of problems makes a failure print what was found.
    EXPECT_EQ(joined(check(GetParam(), "good", fixture_tables())), "");
}

// The file stays the good one and the expectation is altered, so a message gives the file's value
// after "is" and the altered one after "expected": width 205 against the fixture's 400 gives
// "size_x_mm is 400, expected 205".
TEST_P(GaugeTables, ReportsTableDifferences) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas below can capture nothing and work on the
        // tables passed in.
        void (*change)(std::vector<ExpectedGauge>&);
        const char* problem;
    };
    const Case cases[] = {
        {"width", [](std::vector<ExpectedGauge>& t) { t[0].width = 205; },
         "gauge 1 (Alpha): size_x_mm is 400, expected 205"},
        {"gauge_order", [](std::vector<ExpectedGauge>& t) { std::swap(t[0], t[1]); },
         "gauge 1 (Beta): gauge_name is \"Alpha\", expected \"Beta\""},
        {"missing_gauge", [](std::vector<ExpectedGauge>& t) { t.push_back(t[1]); },
         "Linkage: gauge count is 2, expected 3"},
        {"extra_element",
         [](std::vector<ExpectedGauge>& t) { t[1].elements.push_back(pecheck::face("1.1", 201, 0x1)); },
         "gauge 2 (Beta): the element tree is 1; expected 1, 1.1"},
        {"failure_list", [](std::vector<ExpectedGauge>& t) { t[0].elements[1].failures.pop_back(); },
         "element 1.1 (drum): failure list is (20, 3), (21, 3), (9, 0), expected (20, 3), (21, 3)"},
        {"token", [](std::vector<ExpectedGauge>& t) { t[0].elements[3].sources[2] = 0; },
         "element 1.2 (string): source_var[2].id is 355, expected 0"},
        {"characters", [](std::vector<ExpectedGauge>& t) { t[0].elements[3].count = 6; },
         "element 1.2 (string): max_string_length is 8, expected 6"},
        {"highlights", [](std::vector<ExpectedGauge>& t) { t[0].elements[3].highlights.clear(); },
         "element 1.2 (string): highlight list is (4, 0, 2), (5, 4, 5), expected none"},
        {"pictures", [](std::vector<ExpectedGauge>& t) { t[0].elements[2].count = 3; },
         "element 1.1.1 (icon): num_icons is 2, expected 3"},
        {"mouse_event", [](std::vector<ExpectedGauge>& t) { t[0].mouse[1].event = 0x10082; },
         "gauge 1 (Alpha) mouse entry 2: event_id is 0x10070, expected 0x10082"},
        {"mouse_function", [](std::vector<ExpectedGauge>& t) { t[0].mouse[2].function = false; },
         "mouse entry 3: mouse_function is 0x"},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so that one change does not show up in the next.
        std::vector<ExpectedGauge> tables = fixture_tables();
        c.change(tables);
        std::string found = joined(check(GetParam(), "good", tables));
        // A substring is enough because one change can raise several problems: with the gauges
        // swapped, their widths differ as well as their names.
        EXPECT_NE(found.find(c.problem), std::string::npos) << c.name << ": found\n" << found;
    }
}

// The reverse of the test above: the tables are right and the fixture carries the fault. Texts
// that would go on with an address stop at 0x or at an opening bracket, since the address depends
// on where the linker put the record.
TEST_P(GaugeTables, ReportsFaultsInTheFile) {
    struct Case {
        const char* fixture;
        // All of these must turn up, each looked for on its own, so their order in the report does
        // not matter and a message can be split around a part that varies.
        std::vector<const char*> problems;
    };
    const Case cases[] = {
        {"wrong_width", {"gauge 1 (Alpha): size_x_mm is 401, expected 400"}},
        {"no_callback", {"gauge 1 (Alpha): gauge_callback is null, expected a routine"}},
        {"other_gauge_header", {"gauge 1 (Alpha) element 1.1 (drum): gauge_header is 0x"}},
        // Records of two fields misread as three: the second record starts mid-list.
        {"two_field_failures",
         {"element 1.1 (drum): failure list is (20, 3), (", "), expected (20, 3), (21, 3), (9, 0)\n"}},
        {"font_unterminated", {"element 1.2 (string): font_name has no NUL within its 32 bytes"}},
        {"font_weight", {"element 1.2 (string): font_weight is 700, expected 400"}},
        {"host_string_set", {"element 1.2 (string): string is not zero, but is the host's to fill"}},
        {"mouse_api_data", {"gauge 1 (Alpha) mouse entry 2: api_data is 0x"}},
        {"drum_range", {"element 1.1 (drum): max_y is 10, expected 9"}},
        {"needle", {"element 1.1.1 (icon): element_type is kind 1, expected icon"}},
        {"cycle", {"cannot be read: gauge Alpha element 1.1.1.1: the element at 0x"}},
        {"read_only_records",
         {"gauge 1 (Alpha): the mouse list (", "gauge 1 (Alpha): the child list of element 1 (",
          "gauge 1 (Alpha): the failure list of element 1.1 (",
          "gauge 1 (Alpha): the child list of element 1.1 (",
          "gauge 1 (Alpha): the highlight list of element 1.2 (", "gauge 2 (Beta): the element 1 (",
          "gauge 2 (Beta): the mouse list ("}},
    };
    for (const Case& c : cases) {
        std::string found = joined(check(GetParam(), c.fixture, fixture_tables()));
        for (const char* problem : c.problems)
            EXPECT_NE(found.find(problem), std::string::npos) << c.fixture << ": found\n" << found;
    }
    // Each record in read-only memory, once for every element that points at
    // it (both strings share one failure list), and nothing else.
    std::string read_only = joined(check(GetParam(), "read_only_records", fixture_tables()));
    // Eight lines: the seven problems listed in the case above, and the shared failure list a
    // second time for the other element that points at it.
    EXPECT_EQ(std::count(read_only.begin(), read_only.end(), '\n'), 8) << read_only;
    EXPECT_NE(read_only.find(") lies in read-only section .rdata, but the host may write into it\n"),
              std::string::npos)
        << read_only;
}

// Every damaged copy is read and compared, or refused with PeError; each is a
// buffer of its exact size, so that a read past it shows under AddressSanitizer.
TEST_P(GaugeTables, SurvivesDamage) {
    AVISTACK_NEEDS_ADDRESS_SANITIZER();
    std::ifstream in(gauges_fixture(GetParam(), "good"), std::ios::binary);
    std::vector<uint8_t> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(good.empty());
    // Parsed from the undamaged file to learn where .data lies; the loop parses each damaged copy
    // afresh.
    pecheck::PeImage image = pecheck::parse_pe(good.data(), good.size());
    // Most damage in the data section, where the records are.
    size_t data_at = 0, data_size = good.size();
    // Without a section of this name the range stays the whole file. Both numbers are offsets in
    // the file, not addresses in memory.
    for (const pecheck::Section& s : image.sections)
        if (s.name == ".data") data_at = s.raw_offset, data_size = s.raw_size;
    // The fixed seed repeats the same damage from run to run with the same standard library, so a
    // failure can be looked into again.
    std::mt19937 random(20261223);
    // The bounds are inclusive, hence the - 1: a section of 0x200 bytes at 0x400 gives 0x400 to
    // 0x5ff. An empty .data would put the upper bound below the lower one, which the distribution
    // does not allow.
    std::uniform_int_distribution<size_t> in_data(data_at, data_at + data_size - 1),
        anywhere(0, good.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    const std::vector<ExpectedGauge> tables = fixture_tables();
    for (int i = 0; i < 2000; ++i) {
        std::vector<uint8_t> copy = good;
        // The first of the four bytes may fall anywhere in the file, the other three in .data. A
        // byte can be hit twice or get the value it had already.
        for (int n = 0; n < 4; ++n)
            copy[(n % 4 ? in_data : anywhere)(random)] = static_cast<uint8_t>(byte(random));
        try {
            // The list of problems is not looked at, since damage may or may not leave a
            // difference. What fails the test is an exception other than PeError or a bad memory
            // access.
            pecheck::PeImage damaged = pecheck::parse_pe(copy.data(), copy.size());
            pecheck::ImageView view(copy.data(), copy.size(), damaged);
            pecheck::check_gauge_module(pecheck::read_gauge_module(view, damaged), view, tables);
        } catch (const pecheck::PeError&) {
        }
    }
}

TEST_P(GaugeTables, CommandLineReportsAFileWithoutGaugeTables) {
    std::ostringstream out, err;
    // good.dll parses as a DLL, but the gauge reader refuses it. That counts as a failed check,
    // status 1, and not as an unusable file, for which the program returns 2.
    int status =
        pecheck::run_pe_check({kFixtures + "/" + GetParam() + "/good.dll", "--gauge-tables"}, out, err);
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.str().find("gauge tables cannot be read: "), std::string::npos) << err.str();
}

} // namespace
