// The built-in flight: three minutes of a departure and an approach flown on
// the sample panel, one host update per tick, written as a scenario.
#include "sim/cli.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <string>

namespace sim {

using nlohmann::json;

namespace {

// Builds the steps second by second.
class Script {
  public:
    void set(const char* kind, const char* key, json value) { pending_[kind][key] = std::move(value); }
    void token(int id, json value) { set("tokens", std::to_string(id).c_str(), std::move(value)); }
    void var(const char* name, double value) { set("vars", name, value); }
    void sim(const char* name, double value) { set("sim", name, value); }
    void step(json s) {
        flush();
        steps_.push_back(std::move(s));
    }
    void click(const char* gauge, int x, int y, int hold = 0) {
        step({{"click", {{"gauge", gauge}, {"x", x}, {"y", y}, {"hold", hold}}}});
    }
    void run(int updates) {
        if (updates > 0) step({{"update", updates}});
    }
    void frame() {
        char name[32];
        std::snprintf(name, sizeof name, "flight-%03d.png", ++frames_);
        step({{"render", name}});
    }
    std::string text() {
        flush();
        json scenario = {{"gauges", json::array()}, {"steps", steps_}};
        return scenario.dump(1);
    }

  private:
    void flush() {
        for (const char* kind : {"tokens", "vars", "sim"})
            if (pending_.contains(kind)) steps_.push_back({{kind, pending_[kind]}});
        pending_ = json::object();
    }
    json pending_ = json::object();
    json steps_   = json::array();
    int frames_   = 0;
};

// A decimal-digit word from digits, as the host's radio tokens hold them.
std::string word(unsigned digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", digits);
    return text;
}

std::string build_flight() {
    Script s;
    // Departure: radios up, transponder in standby, on the ground.
    s.token(23, word(0x1895));  // COM1 118.95
    s.token(617, word(0x2150)); // COM1 standby 121.50
    s.token(24, word(0x1030));  // NAV1 110.30
    s.token(872, word(0x1390)); // NAV1 standby 113.90
    s.token(870, word(0x2485)); // COM2 124.85
    s.token(27, word(0x0870));  // NAV2 108.70
    s.token(16, word(0x350));   // ADF 350.0
    s.token(18, word(0x000));
    s.token(38, word(0x1200));
    s.var("SW_TRANS_POS", 1);
    s.token(386, 60.0);
    s.token(137, 0.0);
    s.token(138, 0.0);
    s.sim("GPS WP DISTANCE", 24.0);
    s.sim("GPS IS ACTIVE WAY POINT", 1.0);
    s.sim("GPS GROUND SPEED", 0.0);
    s.token(31, 32.0);
    s.token(32, 0.0);
    s.token(35, -1.0);
    s.token(36, 0.0);
    s.token(354, 0.0);

    double distance = 32.0, quantity = 60.0, gps = 24.0, speed = 0.0, flow = 0.0;
    for (int second = 0; second < 180; ++second) {
        // Engine start, take-off roll and climb: flow and speed build up.
        if (second == 4) flow = 9.6;
        if (second >= 8 && speed < 125.0) speed = std::min(125.0, speed + 12.5);
        if (second > 8) {
            distance = std::max(0.1, distance - speed / 3600.0 * 6.0);
            gps      = std::max(0.0, gps - speed / 3600.0 * 6.0);
            quantity -= flow / 3600.0 * 6.0;
        }
        s.token(31, std::round(distance * 100.0) / 100.0);
        s.token(32, speed);
        s.token(386, std::round(quantity * 1000.0) / 1000.0);
        s.token(137, flow);
        s.token(138, flow * 6.0);
        s.sim("GPS WP DISTANCE", std::round(gps * 100.0) / 100.0);
        s.sim("GPS GROUND SPEED", speed);

        if (second == 10) { // cleared: squawk 4521, ALT
            s.token(38, word(0x4521));
            s.var("SW_TRANS_POS", 3);
        }
        if (second == 24) { // the departure frequency: swap active and standby
            s.token(23, word(0x2150));
            s.token(617, word(0x1895));
        }
        if (second >= 30 && second <= 90 && second % 12 == 6) s.click("FuelFlow", 130, 343); // STEP
        if (second == 100) s.click("FuelFlow", 275, 343);                                    // AUTO
        if (second == 40) {                                                                  // ADF to 385.0
            s.click("RadioAdf", 170, 20);
            s.click("RadioAdf", 170, 20);
            s.click("RadioAdf", 170, 20, 0);
            s.click("RadioAdf", 190, 20, 15); // held: the press and four repeats
        }
        if (second == 60) s.var("SW_COM2_ON", 0); // COM2 switched off for a while
        if (second == 70) s.var("SW_COM2_ON", 1);
        if (second == 118) s.token(354, 1.0); // outer marker
        if (second == 124) s.token(354, 0.0);
        if (second == 130) s.step({{"fail", {20, 21}}}); // electrical failure and recovery
        if (second == 134) s.step({{"fail", json::array()}});
        if (second == 140) s.token(354, 2.0); // middle marker
        if (second == 145) s.token(354, 0.0);
        if (second == 156) s.token(354, 3.0); // inner marker
        if (second == 159) s.token(354, 0.0);
        if (second == 150) s.var("SW_DME_SWAP", 1); // DME to NAV2, no station
        if (second == 165) s.var("SW_DME_SWAP", 0);

        // A frame every two seconds, and the reply lamp's blink at 18 frames a second's worth.
        if (second >= 10 && second < 13) {
            for (int i = 0; i < 6; ++i) {
                s.run(3);
                s.frame();
            }
        } else {
            s.run(18);
            if (second % 2 == 1 || (second >= 118 && second <= 160 && second % 2 == 0)) s.frame();
        }
    }
    return s.text();
}

} // namespace

const char* demo_flight() {
    static const std::string text = build_flight();
    return text.c_str();
}

const char* sample_panel() {
    return R"cfg(// A panel placing every gauge of the module in one window: the radio stack
// on the left, the digital unit and the fuel computer on the right.
[Window Titles]
Window00=Radio stack

[Window00]
size_mm=1520,1180
position=0
visible=1
ident=RADIO_STACK_PANEL
gauge00=avistack!RadioAudio,        0,    0,  719
gauge01=avistack!RadioCom1Nav1_1,   0,  170,  600
gauge02=avistack!RadioCom2Nav2,     0,  420,  600
gauge03=avistack!RadioAdf,          0,  670,  600
gauge04=avistack!RadioDME,          0,  830,  600
gauge05=avistack!RadioTrans,        0,  975,  800
gauge06=avistack!RadioCom1Nav1,   740,    0,  760
gauge07=avistack!FuelFlow,        900,  270,  409
)cfg";
}

} // namespace sim
