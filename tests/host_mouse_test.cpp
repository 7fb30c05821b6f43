// The host's mouse button, step by step: a press sends the rectangle's event
// at once, a repeating rectangle sends it again after every update while the
// button is held, and release ends the hold. click() is that sequence.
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

TEST_F(HostMouseTest, AHeldRepeatingRectangleSendsItsEventAfterEveryUpdateUntilReleased) {
    if (!has_gauge("RadioAdf")) GTEST_SKIP() << "the module has no ADF yet";
    place({"RadioAdf"});
    KeyCounter counter;
    host->set_observer(&counter);
    update();
    press(0, 130, 20); // thousands and hundreds, up
    EXPECT_TRUE(host->holding());
    EXPECT_EQ(counter.keys.size(), 1u) << "the press sends at once";
    update(3);
    EXPECT_EQ(counter.keys.size(), 4u) << "then once after each update";
    host->release();
    EXPECT_FALSE(host->holding());
    update(3);
    EXPECT_EQ(counter.keys, std::vector<uint32_t>(4, 65648u));

    // click with a hold is the same sequence, and leaves the button released.
    counter.keys.clear();
    std::string error;
    ASSERT_TRUE(host->click(0, 130, 50, 3, error)) << error; // thousands and hundreds, down
    EXPECT_FALSE(host->holding());
    update(2);
    EXPECT_EQ(counter.keys, std::vector<uint32_t>(4, 65666u));

    // A new press lets go of the old one; unloading lets go too.
    counter.keys.clear();
    press(0, 130, 20);
    press(0, 222, 20); // tenths, up
    update();
    EXPECT_EQ(counter.keys, (std::vector<uint32_t>{65648u, 66454u, 66454u}));
    host->unload();
    EXPECT_FALSE(host->holding());
    host->set_observer(nullptr);
}

} // namespace
} // namespace avistack_test
