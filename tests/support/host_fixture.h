// Drives the module through the stand-in host the way the simulator would:
// place gauges, set tokens and variables, run updates, read what the host
// holds for each element.
#pragma once

#include "sim/host/host.h"
#include "sim/scenario/scenario.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace avistack_test {

inline const char* module_path() {
    return AVISTACK_MODULE_PATH;
}

class HostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        host = sim::Host::create(module_path(), error);
        ASSERT_TRUE(host) << error;
    }
    void TearDown() override { host.reset(); }

    // Places the gauges; fails the test on an unknown name.
    void place(std::initializer_list<const char*> names) {
        for (const char* n : names) {
            std::string error;
            ASSERT_TRUE(host->place(n, error)) << error;
        }
    }
    void update(int n = 1, bool advance = true) {
        for (int i = 0; i < n; ++i) {
            std::string error;
            ASSERT_TRUE(host->update(error, advance)) << error;
        }
    }
    void token(int id, double value) {
        std::string error;
        ASSERT_TRUE(host->set_token(id, value, error)) << error;
    }
    void var(const std::string& name, double value) { host->set_var(name, value); }
    double var(const std::string& name) {
        double v = -12345.0;
        EXPECT_TRUE(host->var(name, v)) << name << " is not held by the host";
        return v;
    }
    // The element at tree position path of a placement.
    const sim::ElementState& element(const std::string& gauge, const std::string& path, int index = 0) {
        int p = host->find_placement(gauge, index);
        if (p < 0) throw std::runtime_error(gauge + " is not placed");
        for (const sim::ElementState& s : host->placement(static_cast<size_t>(p)).elements)
            if (s.path == path) return s;
        throw std::runtime_error(gauge + " has no element " + path);
    }
    double value(const std::string& gauge, const std::string& path, int index = 0) {
        return element(gauge, path, index).value;
    }
    std::string text(const std::string& gauge, const std::string& path, int index = 0) {
        return sim::element_text(element(gauge, path, index));
    }

    // Runs a scenario's JSON text on this host; returns its trace lines.
    std::vector<nlohmann::json> run(const std::string& scenario_text) {
        sim::Scenario scenario;
        std::string error;
        EXPECT_TRUE(sim::parse_scenario(scenario_text, "test", scenario, error)) << error;
        std::ostringstream trace;
        sim::RunOptions options;
        options.trace      = &trace;
        options.output_dir = ::testing::TempDir();
        EXPECT_TRUE(sim::run_scenario(*host, scenario, options, error)) << error;
        std::vector<nlohmann::json> lines;
        std::istringstream in(trace.str());
        for (std::string line; std::getline(in, line);)
            lines.push_back(nlohmann::json::parse(line));
        return lines;
    }

    std::unique_ptr<sim::Host> host;
};

} // namespace avistack_test
