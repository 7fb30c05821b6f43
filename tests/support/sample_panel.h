// The sample panel (docs/sample-panel.cfg) on a host, with its radios tuned,
// and what each of the eight switch variables is to change on it.
#pragma once

#include "sim/host/host.h"
#include "sim/render/panel_compose.h"
#include "sim/render/panel_config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace avistack_test {

inline std::string read_source_file(const std::string& relative) {
    std::ifstream in(std::string(AVISTACK_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Where the switch gauges' folder lies in the checkout.
inline std::string switch_gauges_dir() {
    return std::string(AVISTACK_SOURCE_DIR) + "/resources/switches";
}

// Places the sample panel's gauges in its order, its switch gauges among
// them, and tunes every radio, so that each display has something to show or hide.
inline void place_sample_panel(sim::Host& host) {
    host.set_xml_gauge_dirs({switch_gauges_dir()});
    sim::PanelConfig config = sim::parse_panel_config(read_source_file("docs/sample-panel.cfg"));
    ASSERT_TRUE(config.problems.empty());
    ASSERT_EQ(config.windows.size(), 1u);
    std::vector<int> placements;
    std::string error;
    ASSERT_TRUE(sim::place_window(host, config.windows[0], placements, error)) << error;
}

inline void tune_radios(sim::Host& host) {
    // Token, decimal-digit word: COM1, its standby, NAV1, its standby, COM2,
    // NAV2, the ADF's two words, the transponder code.
    const std::pair<int, uint32_t> words[] = {{23, 0x1895},  {617, 0x2150}, {24, 0x1030},
                                              {872, 0x1390}, {870, 0x2485}, {27, 0x0870},
                                              {16, 0x350},   {18, 0x000},   {38, 0x4521}};
    std::string error;
    for (const auto& w : words)
        ASSERT_TRUE(host.set_token_word(w.first, w.second, error)) << error;
    // NAV1 and NAV2 DME distance and speed, different so that the DME's source shows.
    const std::pair<int, double> values[] = {{31, 12.5}, {32, 140.0}, {35, 30.0}, {36, 210.0}};
    for (const auto& v : values)
        ASSERT_TRUE(host.set_token(v.first, v.second, error)) << error;
}

// Every element of every placement of the module as one line per gauge, for
// spotting which gauges an action changed. The switch gauges are left out:
// they show the variables they set.
inline std::map<std::string, std::string> panel_state(const sim::Host& host) {
    std::map<std::string, std::string> state;
    for (size_t i = 0; i < host.placement_count(); ++i) {
        const sim::Placement& p = host.placement(i);
        if (p.xml) continue;
        std::ostringstream line;
        for (const sim::ElementState& s : p.elements)
            line << s.path << (s.hidden ? " hidden" : "") << (s.drawn ? " drawn" : "") << " picture "
                 << s.picture << " value " << s.value << " text \"" << sim::element_text(s) << "\"; ";
        state[p.name + "#" + std::to_string(p.index)] += line.str();
    }
    return state;
}

// The gauges whose state differs between two snapshots.
inline std::vector<std::string> changed_gauges(const std::map<std::string, std::string>& before,
                                               const std::map<std::string, std::string>& after) {
    std::vector<std::string> changed;
    for (const auto& b : before) {
        auto a = after.find(b.first);
        if (a == after.end() || a->second != b.second)
            changed.push_back(b.first.substr(0, b.first.find('#')));
    }
    return changed;
}

// An element's expected look after a switch is written.
struct ElementCheck {
    const char* gauge;
    const char* path;
    bool drawn;
    int picture; // icons: the picture shown; -2 for any
};

struct SwitchReaction {
    const char* variable;
    double rest;                       // its value once the gauges have switched their radios on
    double value;                      // the value written
    std::vector<const char*> reacting; // the gauges that change, in placement order
    std::vector<ElementCheck> checks;
};

// The drum unit's first NAV1 and first COM1 drum; the COM2/NAV2 unit's likewise.
constexpr const char* kNavDrum = "1.1";
constexpr const char* kComDrum = "1.1.1.1.1.1";
constexpr int kAnyPicture      = -2;

inline const std::vector<SwitchReaction>& switch_reactions() {
    static const std::vector<SwitchReaction> reactions = {
        {"SW_COM1_ON",
         1,
         0,
         {"RadioCom1Nav1_1"},
         {{"RadioCom1Nav1_1", kComDrum, false, kAnyPicture},
          {"RadioCom1Nav1_1", kNavDrum, true, kAnyPicture}}},
        {"SW_NAV1_ON",
         1,
         0,
         {"RadioCom1Nav1_1"},
         {{"RadioCom1Nav1_1", kNavDrum, false, kAnyPicture},
          {"RadioCom1Nav1_1", kComDrum, true, kAnyPicture}}},
        {"SW_COM2_ON",
         1,
         0,
         {"RadioCom2Nav2"},
         {{"RadioCom2Nav2", kComDrum, false, kAnyPicture}, {"RadioCom2Nav2", kNavDrum, true, kAnyPicture}}},
        {"SW_NAV2_ON",
         1,
         0,
         {"RadioCom2Nav2"},
         {{"RadioCom2Nav2", kNavDrum, false, kAnyPicture}, {"RadioCom2Nav2", kComDrum, true, kAnyPicture}}},
        {"SW_ADF_ON", 1, 0, {"RadioAdf"}, {}},
        {"SW_DME_ON", 1, 0, {"RadioDME"}, {{"RadioDME", "1.1", true, 0}}},
        {"SW_DME_SWAP", 0, 1, {"RadioDME"}, {{"RadioDME", "1.2", true, 1}}},
        {"SW_TRANS_POS", 0, 1, {"RadioTrans"}, {{"RadioTrans", "1.3", true, 1}}},
        {"SW_TRANS_POS", 0, 2, {"RadioTrans"}, {{"RadioTrans", "1.3", true, 2}}},
        {"SW_TRANS_POS", 0, 3, {"RadioTrans"}, {{"RadioTrans", "1.3", true, 3}}},
        {"SW_TRANS_POS", 0, 4, {"RadioTrans"}, {{"RadioTrans", "1.3", true, 4}}},
    };
    return reactions;
}

inline const sim::ElementState& find_element(const sim::Host& host, const std::string& gauge,
                                             const std::string& path) {
    int p = host.find_placement(gauge);
    if (p < 0) throw std::runtime_error(gauge + " is not placed");
    for (const sim::ElementState& s : host.placement(static_cast<size_t>(p)).elements)
        if (s.path == path) return s;
    throw std::runtime_error(gauge + " has no element " + path);
}

inline void expect_checks(const sim::Host& host, const std::vector<ElementCheck>& checks) {
    for (const ElementCheck& c : checks) {
        const sim::ElementState& s = find_element(host, c.gauge, c.path);
        EXPECT_EQ(s.drawn, c.drawn) << c.gauge << " element " << c.path;
        if (c.picture != kAnyPicture) {
            EXPECT_EQ(s.picture, c.picture) << c.gauge << " element " << c.path;
        }
    }
}

} // namespace avistack_test
