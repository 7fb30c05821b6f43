// The sample panel and the bench's default placements: every one of the
// eight switch variables changes the gauges it powers and nothing else, and
// writing its resting value back restores the panel.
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
