// The sample panel and the bench's default placements: every one of the
// eight switch variables changes the gauges it powers and nothing else, and
// writing its resting value back restores the panel; on the sample panel a
// click on each switch gauge flips its variable, and the radio follows.
#include "sim/host/calculator.h"
#include "sim/host/placement_order.h"
#include "support/host_fixture.h"
#include "support/sample_panel.h"

namespace {

using avistack_test::HostTest;
using avistack_test::SwitchReaction;

class SamplePanelSwitches : public HostTest {
  protected:
    // Flips each switch on the placed gauges, one at a time, and back.
    void flip_every_switch() {
        avistack_test::tune_radios(*host);
        update(2, false); // the first update switches the radios on
        const auto rest = avistack_test::panel_state(*host);
        for (const SwitchReaction& r : avistack_test::switch_reactions()) {
            SCOPED_TRACE(testing::Message() << r.variable << " = " << r.value);
            EXPECT_EQ(var(r.variable), r.rest);
            var(r.variable, r.value);
            update(1, false);
            std::vector<std::string> want(r.reacting.begin(), r.reacting.end());
            EXPECT_EQ(avistack_test::changed_gauges(rest, avistack_test::panel_state(*host)), want);
            avistack_test::expect_checks(*host, r.checks);
            var(r.variable, r.rest);
            update(1, false);
            EXPECT_TRUE(avistack_test::changed_gauges(rest, avistack_test::panel_state(*host)).empty())
                << "the panel is back as it was";
        }
    }
};

TEST_F(SamplePanelSwitches, EverySwitchWorksOnTheSamplePanel) {
    avistack_test::place_sample_panel(*host);
    EXPECT_LT(host->find_placement("RadioCom1Nav1"), host->find_placement("RadioCom1Nav1_1"));
    flip_every_switch();
}

TEST_F(SamplePanelSwitches, EverySwitchWorksInTheBenchDefaultOrder) {
    for (const std::string& name : sim::default_placement_order(host->gauge_names())) {
        std::string error;
        ASSERT_TRUE(host->place(name, error)) << error;
    }
    flip_every_switch();
}

// The panel variable an XML switch gauge shows (its first element's Value).
std::string variable_shown(const sim::Placement& p) {
    sim::Expression e;
    EXPECT_TRUE(sim::parse_expression(p.xml->gauge.elements.at(0).value_code, e)) << p.name;
    return e.name;
}

TEST_F(SamplePanelSwitches, ClickingEachSwitchGaugeFlipsItsVariableAndTheRadioFollows) {
    avistack_test::place_sample_panel(*host);
    avistack_test::tune_radios(*host);
    update(2, false);
    const auto rest = avistack_test::panel_state(*host);
    std::vector<std::string> clicked;
    for (size_t i = 0; i < host->placement_count(); ++i) {
        const sim::Placement& p = host->placement(i);
        if (!p.xml) continue;
        SCOPED_TRACE(p.name);
        clicked.push_back(p.name.substr(p.name.find('!') + 1));
        const std::string v = variable_shown(p);
        const double before = var(v);
        const int at        = static_cast<int>(i);
        sim::FaceSize face  = sim::face_size(host->module(), *p.gauge);
        ASSERT_GT(face.width, 0);
        EXPECT_EQ(host->hover(at, face.width / 2, face.height / 2).cursor, CURSOR_HAND);
        EXPECT_FALSE(host->hover(at, face.width / 2, face.height / 2).text.empty()) << "a tooltip";
        // A power or source switch flips on a left click; the mode knob turns
        // up on a right click and back down on a left one.
        const bool knob    = p.xml->gauge.areas.at(0).events != sim::kXmlLeftSingle;
        const double after = knob ? before + 1 : (before == 0.0 ? 1.0 : 0.0);
        const auto forth   = knob ? sim::kXmlRightSingle : sim::kXmlLeftSingle;
        std::string error;
        ASSERT_TRUE(host->mouse_event(at, face.width / 2, face.height / 2, forth, error)) << error;
        EXPECT_EQ(var(v), after);
        update(1, false);
        EXPECT_EQ(host->placement(i).elements.at(0).picture, static_cast<int>(after))
            << "its picture follows";
        auto reaction =
            std::find_if(avistack_test::switch_reactions().begin(), avistack_test::switch_reactions().end(),
                         [&](const SwitchReaction& r) { return r.variable == v && r.value == after; });
        ASSERT_NE(reaction, avistack_test::switch_reactions().end()) << v << " = " << after;
        std::vector<std::string> want(reaction->reacting.begin(), reaction->reacting.end());
        EXPECT_EQ(avistack_test::changed_gauges(rest, avistack_test::panel_state(*host)), want);
        avistack_test::expect_checks(*host, reaction->checks);
        ASSERT_TRUE(host->press(at, face.width / 2, face.height / 2, error)) << error;
        EXPECT_EQ(var(v), before);
        update(1, false);
        EXPECT_TRUE(avistack_test::changed_gauges(rest, avistack_test::panel_state(*host)).empty());
    }
    const std::vector<std::string> all = {"SwCom1On", "SwNav1On", "SwCom2On",  "SwNav2On",
                                          "SwAdfOn",  "SwDmeOn",  "SwDmeSwap", "SwTransPos"};
    EXPECT_EQ(clicked, all);
}

TEST(DefaultPlacementOrder, DigitalUnitGoesJustBeforeTheDrumUnit) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* name;
        Names in, out;
    };
    const Case cases[] = {
        {"table order",
         {"RadioTrans", "RadioCom1Nav1_1", "RadioAdf", "RadioCom1Nav1", "FuelFlow"},
         {"RadioTrans", "RadioCom1Nav1", "RadioCom1Nav1_1", "RadioAdf", "FuelFlow"}},
        {"already before",
         {"RadioCom1Nav1", "RadioAdf", "RadioCom1Nav1_1"},
         {"RadioCom1Nav1", "RadioAdf", "RadioCom1Nav1_1"}},
        {"adjacent", {"RadioCom1Nav1_1", "RadioCom1Nav1"}, {"RadioCom1Nav1", "RadioCom1Nav1_1"}},
        {"no digital unit", {"RadioCom1Nav1_1", "RadioAdf"}, {"RadioCom1Nav1_1", "RadioAdf"}},
        {"no drum unit", {"RadioAdf", "RadioCom1Nav1"}, {"RadioAdf", "RadioCom1Nav1"}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sim::default_placement_order(c.in), c.out) << c.name;
}

} // namespace
