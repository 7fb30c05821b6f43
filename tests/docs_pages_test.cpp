// The pages the release carries against what the host and module hold: the
// scenario page's token table is the host's, each gauge page lists its
// gauge's elements with their callbacks, and no packaged page points at a
// source file the designer does not have.
#include "sim/host/function_names.h"
#include "sim/host/element_inspect.h"
#include "sim/host/tokens.h"
#include "support/host_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string page(const fs::path& relative) {
    std::ifstream in(fs::path(AVISTACK_SOURCE_DIR) / relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ScenariosPage, ListsExactlyTheTokensOfTheHostsTable) {
    using Row = std::tuple<int, std::string, std::string>; // number, name, alias
    std::set<Row> table, listed;
    for (const sim::TokenInfo& t : sim::token_table())
        table.insert({t.id, t.name, t.alias ? t.alias : ""});
    const std::string text = page("docs/scenarios.md");
    const std::regex row(R"(\n\| (\d+) \| `([A-Z0-9_]+)` \| (?:`([A-Z0-9_]+)`)? \|)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), row); it != std::sregex_iterator(); ++it)
        listed.insert({std::stoi((*it)[1]), (*it)[2], (*it)[3]});
    EXPECT_EQ(listed, table) << "docs/scenarios.md's token table and sim/host/tokens.cpp differ";
}

using GaugePages = avistack_test::HostTest;

// Each page's Elements table: every element of the gauge's tree by position,
// with the name of the callback the module gives it.
TEST_F(GaugePages, ListEveryElementWithItsCallback) {
    sim::FunctionNames names;
    const std::regex row(R"(\n\| ([\d.]+) \| [^|\n]+ \| (?:`(\w+)`|none \(a fixed picture\)) \|)");
    for (const std::string& gauge : host->gauge_names()) {
        SCOPED_TRACE(gauge);
        std::string error;
        ASSERT_TRUE(host->place(gauge, error)) << error;
        std::vector<std::pair<std::string, std::string>> tree, listed;
        const sim::Placement& p = host->placement(host->placement_count() - 1);
        for (const sim::ElementState& e : p.elements) {
            std::vector<std::uintptr_t> callbacks = sim::element_callbacks(*e.element);
            tree.emplace_back(e.path, callbacks.empty() ? "" : names.name_of(callbacks.front()));
        }
        const std::string text = page("docs/gauges/" + gauge + ".md");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), row); it != std::sregex_iterator();
             ++it)
            listed.emplace_back((*it)[1], (*it)[2]);
        EXPECT_EQ(listed, tree);
    }
}

// The release carries these pages (tools/package.sh); a designer has no
// source tree to look things up in.
TEST(PackagedPages, PointAtNoSourceFile) {
    std::vector<fs::path> pages = {"docs/install.md", "docs/switches.md", "docs/host.md", "docs/scenarios.md",
                                   "CHANGELOG.md"};
    for (const auto& entry : fs::directory_iterator(fs::path(AVISTACK_SOURCE_DIR) / "docs" / "gauges"))
        if (entry.path().extension() == ".md")
            pages.push_back(fs::relative(entry.path(), AVISTACK_SOURCE_DIR));
    const std::regex source(
        R"((^|[\s`(\[])((sim|gauges|module|host|state|tools|tests|fuzz)/[\w./-]+|[\w/-]+\.(cpp|h)\b))");
    for (const fs::path& p : pages) {
        const std::string text = page(p);
        std::smatch found;
        EXPECT_FALSE(std::regex_search(text, found, source)) << p << " points at " << found[2];
    }
}

} // namespace
