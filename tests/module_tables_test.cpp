// Modules whose tables are wrong (tests/fixtures/malformed_module): every
// command refuses them with one line naming the module, the gauge and the
// fault, and exit status 1, before any walk of the tables; a module's output
// never reaches the pipe protocol's answers.
#include "sim/host/module_tables.h"
#include "support/run_sim.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using avistack_test::lines_of;
using avistack_test::run_sim;
using avistack_test::SimRun;

namespace {

std::string malformed(const std::string& fault) {
    return std::string(AVISTACK_MALFORMED_DIR) + "/libmalformed_" + fault + ".so";
}

class ModuleTablesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir =
            fs::path(::testing::TempDir()) /
            ("module_tables_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir / "place.json") << R"({"gauges": ["Malformed"], "steps": [{"update": 1}]})";
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(ModuleTablesTest, AMalformedTableIsOneLineAndExitOne) {
    struct Case {
        const char* fault;
        const char* command; // gauges lists the table; trace places the gauge too
        const char* gauge;
        const char* message;
    };
    const Case cases[] = {
        {"null_name", "gauges", "gauge 1 of the gauge table", "the name is null"},
        {"bad_gauge_pointer", "gauges", "gauge 1 of the gauge table", "the header points outside the module"},
        {"null_root", "gauges", "gauge Malformed", "the root element is null"},
        {"cycle", "gauges", "gauge Malformed", "element 1.1 appears twice in the tree"},
        {"full_table", "gauges", "", "the gauge table holds no null within its 9 entries"},
        {"endless_mouse", "gauges", "gauge Malformed", "the mouse list has no end within 1024 records"},
        {"long_name", "gauges", "gauge 1 of the gauge table", "the name has no end within 256 bytes"},
        // Changed by the module's init routine after the load: found when placed.
        {"unknown_kind", "trace place.json", "gauge Malformed",
         "element 1 is of kind 99, which this host does not know"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const std::string module = malformed(c.fault);
        std::string command      = c.command;
        if (command != "gauges") command = "trace '" + (dir / "place.json").string() + "'";
        SimRun r = run_sim(dir, "--module '" + module + "' " + command);
        EXPECT_EQ(r.status, 1) << r.err;
        std::vector<std::string> lines = lines_of(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_NE(lines[0].find("module " + module + ": " + c.gauge), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(ModuleTablesTest, ThePipeRefusesAMalformedModuleInItsFirstAnswer) {
    SimRun r = run_sim(dir, "--module '" + malformed("null_root") + "' pipe", "{\"state\": true}\n");
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> answers = lines_of(r.out);
    ASSERT_EQ(answers.size(), 1u) << r.out;
    EXPECT_NE(answers[0].find("\"ok\":false"), std::string::npos) << answers[0];
    EXPECT_NE(answers[0].find("gauge Malformed: the root element is null"), std::string::npos) << answers[0];
}

// A module that prints at its load and at every update: six requests get six
// answers, each its own, and what the module printed goes to standard error.
TEST_F(ModuleTablesTest, AModulesOutputNeverReachesTheAnswers) {
    const std::string requests = R"({"id": 1, "place": "Malformed"}
{"id": 2, "load": true}
{"id": 3, "update": 1}
{"id": 4, "update": 1}
{"id": 5, "state": true}
{"id": 6, "update": 1}
)";
    // Beside the bitmaps it draws.
    fs::copy_file(malformed("prints_to_stdout"), dir / "libprints.so");
    fs::create_directory_symlink(fs::path(AVISTACK_SOURCE_DIR) / "resources", dir / "resources");
    SimRun r = run_sim(dir, "--module '" + (dir / "libprints.so").string() + "' pipe", requests);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> answers = lines_of(r.out);
    ASSERT_EQ(answers.size(), 7u) << r.out;
    EXPECT_NE(answers[0].find("\"ready\":true"), std::string::npos) << answers[0];
    for (size_t i = 1; i < answers.size(); ++i) {
        EXPECT_NE(answers[i].find("\"ok\":true"), std::string::npos) << answers[i];
        EXPECT_NE(answers[i].find("\"id\":" + std::to_string(i)), std::string::npos) << answers[i];
    }
    EXPECT_NE(r.err.find("module loaded"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\"from\": \"the module\""), std::string::npos) << r.err;
}

// The spans of an image as the check sees them: alignment, ends, writability.
TEST(ModuleImageTest, HoldsOnlyWhatLiesInOneSpan) {
    alignas(8) static unsigned char memory[64];
    const auto base = reinterpret_cast<std::uintptr_t>(memory);
    sim::ModuleImage image({{base, base + 32, false}, {base + 32, base + 64, true}});
    struct Case {
        const char* name;
        size_t offset, bytes, align;
        bool writable, held;
    };
    const Case cases[] = {
        {"inside the first", 0, 32, 8, false, true}, {"across two spans", 24, 16, 8, false, false},
        {"misaligned", 4, 8, 8, false, false},       {"read-only asked to be writable", 0, 8, 8, true, false},
        {"writable", 32, 32, 8, true, true},         {"past the end", 60, 8, 4, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(image.holds(memory + c.offset, c.bytes, c.align, c.writable), c.held) << c.name;
    EXPECT_FALSE(image.holds(nullptr, 1, 1));
    EXPECT_EQ(image.readable_from(memory + 40), 24u);
    EXPECT_EQ(image.readable_from(memory + 64), 0u);
}

} // namespace
