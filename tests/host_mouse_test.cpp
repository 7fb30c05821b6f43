// The host's mouse button, step by step: a press sends the rectangle's event
// at once; a repeating rectangle held down sends it again after a delay and
// then at a steady rate, counted in host updates; release ends the hold.
// click() is that sequence.
#include "support/host_fixture.h"

namespace avistack_test {
namespace {

// Counts the key events the host sends.
struct KeyCounter : sim::HostObserver {
    std::vector<uint32_t> keys;
    void on_event(const sim::HostEvent& e) override {
        if (e.kind == sim::HostEvent::Kind::Key) keys.push_back(e.id);
    }
};

class HostMouseTest : public HostTest {
  protected:
    bool has_gauge(const std::string& name) {
        for (const std::string& g : host->gauge_names())
            if (g == name) return true;
        return false;
    }
    void press(int placement, int x, int y) {
        std::string error;
        ASSERT_TRUE(host->press(placement, x, y, error)) << error;
    }
    // The function lamp of the fuel computer shows ff_mode.
    double fuel_mode() { return value("FuelFlow", "1.1"); }
};

TEST_F(HostMouseTest, APressThatDoesNotRepeatActsOnceHoweverLongItIsHeld) {
    place({"FuelFlow"});
    update();
    ASSERT_EQ(fuel_mode(), 0.0);
    press(0, 125, 342); // STEP
    EXPECT_FALSE(host->holding()) << "STEP has no repeat flag";
    update(5);
    host->release();
    EXPECT_EQ(fuel_mode(), 1.0);
    std::string error;
    ASSERT_TRUE(host->click(0, 125, 342, 5, error)) << error;
    update();
    EXPECT_EQ(fuel_mode(), 2.0) << "a held click moves STEP on once";
}

TEST_F(HostMouseTest, PressesOutsideEveryRectangleOrTheFaceDoNothing) {
    place({"FuelFlow", "RadioTrans"});
    update();
    press(0, 5, 5);
    EXPECT_FALSE(host->holding());
    press(1, 600, 110); // the transponder has a tooltip and no click areas
    EXPECT_FALSE(host->holding());
    std::string error;
    EXPECT_FALSE(host->press(0, 409, 0, error));
    EXPECT_NE(error.find("lies outside the FuelFlow face"), std::string::npos) << error;
    EXPECT_FALSE(host->press(2, 1, 1, error));
    EXPECT_EQ(error, "no such placement");
    update();
    EXPECT_EQ(fuel_mode(), 0.0);
}

TEST(MouseRepeat, TheFirstRepeatWaitsForTheDelayThenComesAtTheInterval) {
    // The updates after which a held button sends again, over the first three
    // seconds at 18 updates a second.
    std::vector<int> due;
    int held = 0;
    for (int update = 1; update <= 54; ++update)
        if (sim::mouse_repeat_step(held)) due.push_back(update);
    std::vector<int> expected;
    for (int update = sim::kMouseRepeatDelayUpdates; update <= 54; update += sim::kMouseRepeatIntervalUpdates)
        expected.push_back(update);
    EXPECT_EQ(due, expected);
    EXPECT_EQ(due.front(), 9) << "half a second at 18 updates a second";
    EXPECT_EQ(due[1] - due[0], 2) << "nine a second";

    // However long the button is held, the count stays bounded and the rate steady.
    held     = 0;
    int sent = 0;
    for (int update = 1; update <= 1000000; ++update) {
        if (sim::mouse_repeat_step(held)) ++sent;
        ASSERT_LE(held, sim::kMouseRepeatDelayUpdates + sim::kMouseRepeatIntervalUpdates);
    }
    EXPECT_EQ(sent, (1000000 - sim::kMouseRepeatDelayUpdates) / sim::kMouseRepeatIntervalUpdates + 1);
}

TEST_F(HostMouseTest, AHeldRepeatingRectangleRepeatsAfterTheDelayUntilReleased) {
    if (!has_gauge("RadioAdf")) GTEST_SKIP() << "the module has no ADF yet";
    place({"RadioAdf"});
    KeyCounter counter;
    host->set_observer(&counter);
    update();
    press(0, 130, 20); // thousands and hundreds, up
    EXPECT_TRUE(host->holding());
    EXPECT_EQ(counter.keys.size(), 1u) << "the press sends at once";
    update(sim::kMouseRepeatDelayUpdates - 1);
    EXPECT_EQ(counter.keys.size(), 1u) << "nothing more before the delay";
    update();
    EXPECT_EQ(counter.keys.size(), 2u) << "the first repeat after the delay";
    update(sim::kMouseRepeatIntervalUpdates * 3);
    EXPECT_EQ(counter.keys.size(), 5u) << "then one per interval";
    host->release();
    EXPECT_FALSE(host->holding());
    update(20);
    EXPECT_EQ(counter.keys, std::vector<uint32_t>(5, 65648u));
    host->set_observer(nullptr);
}

// Events a click held for that many updates sends: the press, and the repeats.
struct HoldCase {
    const char* name;
    int hold;
    size_t events;
};
const HoldCase kHolds[] = {
    {"let go before any update", 0, 1},
    {"an ordinary click, two updates", 2, 1},
    {"held 120 ms", 3, 1},
    {"just before the first repeat", 8, 1},
    {"the first repeat", 9, 2},
    {"between repeats", 10, 2},
    {"the second repeat", 11, 3},
    {"held two seconds", 36, 15},
};

TEST_F(HostMouseTest, AHeldClickSendsThePressAndTheRepeatsDue) {
    if (!has_gauge("RadioAdf")) GTEST_SKIP() << "the module has no ADF yet";
    place({"RadioAdf"});
    KeyCounter counter;
    host->set_observer(&counter);
    update();
    for (const HoldCase& c : kHolds) {
        counter.keys.clear();
        std::string error;
        ASSERT_TRUE(host->click(0, 130, 50, c.hold, error)) << c.name << ": " << error; // hundreds, down
        EXPECT_FALSE(host->holding()) << c.name;
        update(2);
        EXPECT_EQ(counter.keys, std::vector<uint32_t>(c.events, 65666u))
            << c.name << " (hold " << c.hold << ")";
    }

    // A new press lets go of the old one and starts its own delay; unloading lets go too.
    counter.keys.clear();
    press(0, 130, 20);
    update(sim::kMouseRepeatDelayUpdates - 1);
    press(0, 222, 20); // tenths, up
    update(sim::kMouseRepeatDelayUpdates - 1);
    EXPECT_EQ(counter.keys, (std::vector<uint32_t>{65648u, 66454u}));
    update();
    EXPECT_EQ(counter.keys, (std::vector<uint32_t>{65648u, 66454u, 66454u}));
    host->unload();
    EXPECT_FALSE(host->holding());
    host->set_observer(nullptr);
}

} // namespace
} // namespace avistack_test
