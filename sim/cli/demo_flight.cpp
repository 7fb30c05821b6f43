// The built-in flight: three minutes of a departure and an approach flown on
// the sample panel, one host update per tick, written as a scenario, with
// the simulated time and the phase of every frame it renders.
#include "sim/cli/cli.h"

#include "host/panels.h"
#include "sim/scenario/scenario_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace sim {

namespace {

constexpr int kUpdatesPerSecond = 18; // one update per tick of TICK18
// The seconds the departure's phases begin: cleared before the roll.
constexpr int kClearance   = 6;
constexpr int kTakeOffRoll = 10;

// Builds the steps second by second, and the frames' timeline. Values set
// within a second are gathered into one step of each kind, the last value of
// a name winning.
class Script {
  public:
    // The caption of the frames from now on.
    void phase(const char* caption) { phase_ = caption; }
    // A decimal-digit token takes its word: 0x1895 for COM1 118.95.
    void token(int id, double value) { tokens_[id] = value; }
    void var(const char* name, double value) { vars_[name] = value; }
    void sim(const char* name, double value) { sim_[name] = value; }
    void fail(const std::set<int>& keys) {
        flush();
        writer_.fail(keys);
    }
    // The updates a click holds count toward the second it falls in.
    void click(const char* gauge, int x, int y, int hold = 0) {
        flush();
        writer_.click(gauge, 0, x, y, hold);
        updates_ += hold;
        held_ += hold;
    }
    void run(int updates) {
        int owed = std::min(updates, held_);
        held_ -= owed;
        updates -= owed;
        if (updates > 0) {
            flush();
            writer_.update(updates);
        }
        updates_ += updates;
    }
    void frame() {
        char name[32];
        std::snprintf(name, sizeof name, "flight-%03d.png", ++frames_);
        flush();
        writer_.render(name);
        timeline_.push_back({name, static_cast<double>(updates_) / kUpdatesPerSecond, phase_});
    }
    const std::vector<FlipbookFrame>& timeline() const { return timeline_; }
    std::string text() {
        flush();
        return writer_.text();
    }

  private:
    void flush() {
        if (!tokens_.empty()) writer_.tokens({tokens_.begin(), tokens_.end()});
        if (!vars_.empty()) writer_.vars({vars_.begin(), vars_.end()});
        if (!sim_.empty()) writer_.sim({sim_.begin(), sim_.end()});
        tokens_.clear();
        vars_.clear();
        sim_.clear();
    }
    // No gauges of its own: the flight is laid out on the sample panel.
    ScenarioWriter writer_{"", {}};
    std::map<int, double> tokens_;
    std::map<std::string, double> vars_, sim_;
    int frames_  = 0;
    int updates_ = 0; // run so far
    int held_    = 0; // run by clicks and not yet taken off the second's updates
    std::string phase_;
    std::vector<FlipbookFrame> timeline_;
};

struct Flight {
    std::string scenario;
    std::vector<FlipbookFrame> timeline;
};

Flight build_flight() {
    Script s;
    s.phase("On the ground: radios on, COM1 118.95, the transponder in standby with 1200");
    // Departure: radios up, transponder in standby, on the ground.
    s.token(TOKEN_COM1_FREQUENCY, 0x1895); // 118.95
    s.token(TOKEN_COM1_STANDBY, 0x2150);   // 121.50
    s.token(TOKEN_NAV1_FREQUENCY, 0x1030); // 110.30
    s.token(TOKEN_NAV1_STANDBY, 0x1390);   // 113.90
    s.token(TOKEN_COM2_FREQUENCY, 0x2485); // 124.85
    s.token(TOKEN_NAV2_FREQUENCY, 0x0870); // 108.70
    s.token(TOKEN_ADF_FREQUENCY, 0x350);   // 350.0
    s.token(TOKEN_ADF_EXTENDED_FREQUENCY, 0x000);
    s.token(TOKEN_TRANSPONDER_CODE, 0x1200);
    s.var("SW_TRANS_POS", 1);
    s.token(TOKEN_FUEL_QUANTITY, 60.0);
    s.token(TOKEN_FUEL_FLOW, 0.0);
    s.token(TOKEN_FUEL_FLOW_DISPLAY, 0.0);
    s.sim("GPS WP DISTANCE", 24.0);
    s.sim("GPS IS ACTIVE WAY POINT", 1.0);
    s.sim("GPS GROUND SPEED", 0.0);
    s.token(TOKEN_NAV1_DME_DISTANCE, 32.0);
    s.token(TOKEN_NAV1_DME_SPEED, 0.0);
    s.token(TOKEN_NAV2_DME_DISTANCE, -1.0);
    s.token(TOKEN_NAV2_DME_SPEED, 0.0);
    s.token(TOKEN_MARKER_BEACON_STATE, 0.0);

    double distance = 32.0, quantity = 60.0, gps = 24.0, speed = 0.0, flow = 0.0;
    for (int second = 0; second < 180; ++second) {
        // Engine start, take-off roll and climb: flow and speed build up.
        if (second == 4) {
            flow = 9.6;
            s.phase("Engine start: the fuel computer shows the fuel flow");
        }
        if (second == kTakeOffRoll) s.phase("Take-off roll: the DME speed builds up");
        if (second == 16) s.phase("Take-off and climb: the DME distance counts down, fuel burns");
        if (second >= kTakeOffRoll && speed < 125.0) speed = std::min(125.0, speed + 12.5);
        if (second > kTakeOffRoll) {
            distance = std::max(0.1, distance - speed / 3600.0 * 6.0);
            gps      = std::max(0.0, gps - speed / 3600.0 * 6.0);
            quantity -= flow / 3600.0 * 6.0;
        }
        s.token(TOKEN_NAV1_DME_DISTANCE, std::round(distance * 100.0) / 100.0);
        s.token(TOKEN_NAV1_DME_SPEED, speed);
        s.token(TOKEN_FUEL_QUANTITY, std::round(quantity * 1000.0) / 1000.0);
        s.token(TOKEN_FUEL_FLOW, flow);
        s.token(TOKEN_FUEL_FLOW_DISPLAY, flow * 6.0);
        s.sim("GPS WP DISTANCE", std::round(gps * 100.0) / 100.0);
        s.sim("GPS GROUND SPEED", speed);

        if (second == kClearance) { // cleared for take-off: squawk 4521, ALT
            s.token(TOKEN_TRANSPONDER_CODE, 0x4521);
            s.var("SW_TRANS_POS", 3);
            s.phase("Take-off clearance: squawk 4521, the transponder at ALT, its reply lamp blinking");
        }
        if (second == 24) { // the departure frequency: swap active and standby
            s.token(TOKEN_COM1_FREQUENCY, 0x2150);
            s.token(TOKEN_COM1_STANDBY, 0x1895);
            s.phase("Frequency swap: COM1 active and standby exchanged, departure on 121.50");
        }
        if (second == 30) s.phase("En route: STEP pages through the fuel computer's functions");
        if (second >= 30 && second <= 90 && second % 12 == 6) s.click("FuelFlow", 130, 343); // STEP
        if (second == 100) {                                                                 // AUTO
            s.click("FuelFlow", 275, 343);
            s.phase("AUTO: the fuel computer takes the fuel on board as its reference");
        }
        if (second == 106) s.phase("Approach: inbound, the DME distance running down");
        if (second == 40) { // ADF to 385.0
            s.phase("ADF retuned to 385.0: three clicks on the tens, then the units held down");
            s.click("RadioAdf", 170, 20);
            s.click("RadioAdf", 170, 20);
            s.click("RadioAdf", 170, 20, 0);
            s.click("RadioAdf", 190, 20, 15); // held: the press and four repeats
        }
        if (second == 46) s.phase("En route: STEP pages through the fuel computer's functions");
        if (second == 60) { // COM2 switched off for a while
            s.var("SW_COM2_ON", 0);
            s.phase("COM2 switched off: its digits go dark, NAV2 stays");
        }
        if (second == 70) {
            s.var("SW_COM2_ON", 1);
            s.phase("COM2 back on; en route");
        }
        if (second == 118) {
            s.token(TOKEN_MARKER_BEACON_STATE, 1.0);
            s.phase("Outer marker: the O lamp lights");
        }
        if (second == 124) {
            s.token(TOKEN_MARKER_BEACON_STATE, 0.0);
            s.phase("Approach: past the outer marker");
        }
        if (second == 130) {
            s.fail({FAIL_SYSTEM_ELECTRICAL_PANELS, FAIL_SYSTEM_ELECTRICAL_AVIONICS});
            s.phase("Electrical failure: the displays it feeds go dark");
        }
        if (second == 134) {
            s.fail({});
            s.phase("Recovery: power is back and the displays with it");
        }
        if (second == 140) {
            s.token(TOKEN_MARKER_BEACON_STATE, 2.0);
            s.phase("Middle marker: the M lamp lights");
        }
        if (second == 145) {
            s.token(TOKEN_MARKER_BEACON_STATE, 0.0);
            s.phase("Final approach");
        }
        if (second == 150) { // DME to NAV2, no station
            s.var("SW_DME_SWAP", 1);
            s.phase("DME on NAV2: no station there, dashes");
        }
        if (second == 156) {
            s.token(TOKEN_MARKER_BEACON_STATE, 3.0);
            s.phase("Inner marker: the I lamp lights (the DME still on NAV2)");
        }
        if (second == 159) {
            s.token(TOKEN_MARKER_BEACON_STATE, 0.0);
            s.phase("Over the threshold: the DME still on NAV2");
        }
        if (second == 165) {
            s.var("SW_DME_SWAP", 0);
            s.phase("Landing: the DME back on NAV1");
        }

        // A frame every two seconds, and the reply lamp's blink at 18 frames a second's worth.
        if (second >= kClearance && second < kClearance + 3) {
            for (int i = 0; i < 6; ++i) {
                s.run(kUpdatesPerSecond / 6);
                s.frame();
            }
        } else {
            s.run(kUpdatesPerSecond);
            if (second % 2 == 1 || (second >= 118 && second <= 160 && second % 2 == 0)) s.frame();
        }
    }
    return {s.text(), s.timeline()};
}

const Flight& flight() {
    static const Flight built = build_flight();
    return built;
}

} // namespace

const char* demo_flight() {
    return flight().scenario.c_str();
}

const std::vector<FlipbookFrame>& demo_flight_timeline() {
    return flight().timeline;
}

const char* sample_panel() {
    return R"cfg(// A panel placing every gauge of the module in one window: the radio stack
// on the left, the digital unit and the fuel computer on the right. The
// digital unit comes before the drum unit, so that SW_NAV1_ON switches the
// NAV1 drums. Over the radios' painted knobs and switches lie the XML switch
// gauges of the avistack_switches folder, which set the panel variables the
// radios read (docs/switches.md).
[Window Titles]
Window00=Radio stack

[Window00]
size_mm=1520,1180
position=0
visible=1
ident=RADIO_STACK_PANEL
gauge00=avistack!RadioAudio,        0,    0,  719
gauge01=avistack!RadioCom1Nav1,   740,    0,  760
gauge02=avistack!RadioCom1Nav1_1,   0,  170,  600
gauge03=avistack!RadioCom2Nav2,     0,  420,  600
gauge04=avistack!RadioAdf,          0,  670,  600
gauge05=avistack!RadioDME,          0,  830,  600
gauge06=avistack!RadioTrans,        0,  975,  800
gauge07=avistack!FuelFlow,        900,  270,  409
gauge08=avistack_switches!SwCom1On,     24,  317,  61,  61
gauge09=avistack_switches!SwNav1On,    324,  317,  61,  61
gauge10=avistack_switches!SwCom2On,     24,  567,  61,  61
gauge11=avistack_switches!SwNav2On,    324,  567,  61,  61
gauge12=avistack_switches!SwAdfOn,      25,  725,  65,  65
gauge13=avistack_switches!SwDmeOn,     362,  904,  68,  34
gauge14=avistack_switches!SwDmeSwap,   373,  860,  67,  38
gauge15=avistack_switches!SwTransPos,   27, 1011,  72,  77
)cfg";
}

} // namespace sim
