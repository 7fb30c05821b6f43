// Scenario files: the gauges to place and the steps that drive the host.
//   {"gauges": ["RadioTrans", ...], "steps": [{"tokens": {"38": "0x7700"}}, {"update": 3}, ...]}
#pragma once

#include "sim/scenario/step_list.h"
#include "sim/host/host.h"
#include "sim/render/panel_config.h"

#include <cstddef>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace sim {

// What one scenario may ask for; each limit is named in the message that refuses it.
constexpr size_t kMaxScenarioBytes      = 64 * 1024 * 1024;
constexpr int kMaxScenarioDepth         = 64;
constexpr size_t kMaxScenarioSteps      = 2'000'000;
constexpr size_t kMaxScenarioGauges     = 256; // a render stacks them all into one picture
constexpr int kMaxUpdatesPerStep        = 100'000;
constexpr long long kMaxScenarioUpdates = 10'000'000; // updates and held updates of all steps
constexpr size_t kMaxScenarioNameBytes  = 256;        // a variable name or an expression text
constexpr int kMaxFaceCoordinate        = 100'000;    // click and hover points, in face pixels

struct Scenario {
    std::string file;
    std::vector<std::string> gauges;
    StepList steps;
    // Set for a scenario written to show a failure: the text the run's error holds.
    // It is read before the gauges and steps, so it is kept when one of them is refused.
    std::string expect_failure;
};

// Reads and checks a whole scenario; a message names the file, line, column
// and step of the first fault.
bool parse_scenario(const std::string& text, const std::string& file_name, Scenario& out, std::string& error);
bool load_scenario_file(const std::string& path, Scenario& out, std::string& error);

struct RunOptions {
    std::ostream* trace = nullptr;    // JSON Lines of updates, elements and events; null for none
    std::string output_dir;           // where render steps write; empty: they draw only
    std::string font_path;            // the font render steps draw texts with; empty: the default
    std::ostream* progress = nullptr; // one line per render written
    bool progress_counter  = false;   // a single "frame n/N" line instead
    // A panel window to lay the gauges out by: its gauges of this module are
    // placed before the scenario's own, and render steps draw the window.
    const PanelWindow* layout = nullptr;
    double layout_scale       = 1.0;
    // Called with each image a render step wrote.
    std::vector<std::string>* rendered = nullptr;
    // Warnings: variables, sim names and failing expressions the module never used.
    std::ostream* warnings = &std::cerr;
};

// An observer that prints the trace lines of the updates and events it sees,
// as run_scenario does with a trace stream.
std::unique_ptr<HostObserver> make_trace_writer(std::ostream& out);

// Places the gauges and runs the steps in order.
bool run_scenario(Host& host, const Scenario& scenario, const RunOptions& options, std::string& error);

// A trace value: integers without a fraction, the shortest text that reads
// back to the same double, and "nan", "inf", "-inf" as strings.
std::string trace_number(double v);
std::string json_string(const std::string& s);

} // namespace sim
