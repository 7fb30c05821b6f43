// The whole check of a panel configuration that check-panel prints: what the
// reader found, gauges of this module that it does not offer (with the
// nearest name it does), and with a gauges folder the modules not in it.
#pragma once

#include "sim/render/panel_config.h"

#include <string>
#include <vector>

namespace sim {

struct PanelCheckOptions {
    // The gauges the module offers, from its table; empty: names are not checked.
    std::vector<std::string> gauge_names;
    std::string file_module; // the name the module's file gives it (module_name_of_file)
    std::string gauges_dir;  // empty: modules are not looked for
};

// Every problem, in line order, the reader's first.
std::vector<PanelProblem> check_panel(const PanelConfig& config, const PanelCheckOptions& options);

// The name of names nearest to wanted by edit distance (ignoring case), or
// empty when there are none.
std::string nearest_name(const std::string& wanted, const std::vector<std::string>& names);

} // namespace sim
