/*
 * Adds to the reader's problems those that need a second source: the gauge names a module offers
 * and the files of a gauges folder. check_panel walks the gauges of each window, asks
 * find_panel_module once per bare module name, and has nearest_name suggest a replacement for an
 * unknown gauge by the lowest edit_distance. Either check is skipped when its option is empty.
 */
#include "sim/scenario/panel_check.h"

#include "sim/scenario/panel_modules.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace sim {

namespace {

// Levenshtein distance, letters compared without regard to case.
size_t edit_distance(const std::string& a, const std::string& b) {
    // One row of the distance table is enough: after pass i, row[j] is the cost of turning the
    // first i letters of a into the first j of b. "Fule" against "fuel" ends at 2.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0]          = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
            size_t next = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            // row[j] still holds the previous pass's value, the diagonal of the next j, so it is
            // saved before it is overwritten.
            diagonal    = row[j];
            row[j]      = next;
        }
    }
    return row[b.size()];
}

// Names longer than any gauge name are not worth comparing letter by letter.
constexpr size_t kMaxComparedName = 256;

} // namespace

std::string nearest_name(const std::string& wanted, const std::vector<std::string>& names) {
    std::string best;
    size_t best_distance = 0;
    std::string compared = wanted.substr(0, kMaxComparedName);
    for (const std::string& name : names) {
        size_t d = edit_distance(compared, name);
        // Strictly less, so the earlier of two equally near names wins.
        if (best.empty() || d < best_distance) {
            best          = name;
            best_distance = d;
        }
    }
    return best;
}

std::vector<PanelProblem> check_panel(const PanelConfig& config, const PanelCheckOptions& options) {
    std::vector<PanelProblem> problems = config.problems;
    std::map<std::string, std::string> modules_checked; // bare name -> why it is not found, or empty
    for (const PanelWindow& w : config.windows) {
        for (const PanelGauge& g : w.gauges) {
            if (!options.gauges_dir.empty()) {
                auto checked = modules_checked.find(bare_module_name(g.module));
                if (checked == modules_checked.end()) {
                    std::string path, error;
                    find_panel_module(options.gauges_dir, g.module, path, error);
                    // Failures are kept too, so a missing module is reported once, at the first
                    // gauge met that names it.
                    modules_checked[bare_module_name(g.module)] = error;
                    if (!error.empty()) problems.push_back({g.line, error});
                }
            }
            if (options.gauge_names.empty() || !names_module(g.module, options.file_module)) continue;
            const std::vector<std::string>& names = options.gauge_names;
            if (std::find(names.begin(), names.end(), g.gauge) != names.end()) continue;
            problems.push_back({g.line, "the module " + g.module + " has no gauge " + g.gauge +
                                            "; the nearest it has is " + nearest_name(g.gauge, names)});
        }
    }
    // The reader's problems were copied in first, and the stable sort keeps them ahead on a shared
    // line.
    std::stable_sort(problems.begin(), problems.end(),
                     [](const PanelProblem& a, const PanelProblem& b) { return a.line < b.line; });
    return problems;
}

} // namespace sim
