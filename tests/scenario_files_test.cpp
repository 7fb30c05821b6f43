// Every scenario under tests/scenarios runs to its end, or, when it says it is
// written to fail, fails with the message it names.
#include "sim/scenario/scenario.h"
#include "support/host_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Loading and running share one error string and one result flag, so a file that expects failure
// may fail at either stage. Its message is checked the same way in both cases.
TEST(ScenarioFiles, EachRunsToItsEndOrFailsAsItSays) {
    // These counters guard against an empty or wrong folder, where the loop would check nothing
    // and still pass.
    size_t files = 0, expected_failures = 0;
    for (const auto& entry : fs::directory_iterator(AVISTACK_SCENARIOS)) {
        if (entry.path().extension() != ".json") continue;
        ++files;
        const std::string name = entry.path().filename().string();
        sim::Scenario scenario;
        std::string error;
        // A scenario written to be refused when read still holds the failure it expects.
        bool ran = sim::load_scenario_file(entry.path().string(), scenario, error);
        // A scenario refused while being read has nothing to run, so the load's false result and
        // its message go straight to the checks below.
        if (ran) {
            // Each file gets its own host, so gauges placed and variables set by one scenario
            // cannot reach the next.
            std::unique_ptr<sim::Host> host = sim::Host::create(avistack_test::module_path(), error);
            ASSERT_TRUE(host) << error;
            std::ostringstream trace;
            sim::RunOptions options;
            options.trace = &trace;
            // The run's result replaces the load's, so from here the flag tells whether both
            // stages succeeded.
            ran           = sim::run_scenario(*host, scenario, options, error);
        }
        if (scenario.expect_failure.empty()) {
            EXPECT_TRUE(ran) << name << ": " << error;
        } else {
            ++expected_failures;
            EXPECT_FALSE(ran) << name << " was expected to fail with \"" << scenario.expect_failure << "\"";
            // Failing is not enough: the message must contain the text the file names, so a
            // scenario that breaks for another reason is still reported.
            EXPECT_THAT(error, HasSubstr(scenario.expect_failure)) << name;
        }
    }
    EXPECT_GT(files, 20u);
    EXPECT_GE(expected_failures, 2u);
}

TEST(ScenarioFiles, AnExpectedFailureIsANonEmptyText) {
    const char* cases[] = {
        R"({"expect_failure": 1, "gauges": [], "steps": []})",
        R"({"expect_failure": "", "gauges": [], "steps": []})",
    };
    for (const char* text : cases) {
        sim::Scenario s;
        std::string error;
        EXPECT_FALSE(sim::parse_scenario(text, "s.json", s, error)) << text;
        EXPECT_THAT(error, HasSubstr("\"expect_failure\" is the text of the error the run ends with"))
            << text;
    }
    sim::Scenario s;
    std::string error;
    ASSERT_TRUE(
        sim::parse_scenario(R"({"expect_failure": "boom", "gauges": [], "steps": []})", "s", s, error))
        << error;
    EXPECT_EQ(s.expect_failure, "boom");
}

} // namespace
