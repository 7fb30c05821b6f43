// The panel bench's recorder: what the user does, logged at the update it
// takes effect, as a scenario that `avistack-sim trace` and `render` replay
// to the same updates, the same element states and the same trace. Module
// state cannot be written into a scenario, so a recording begins on a module
// the bench has just loaded afresh, with the host's values as its first steps.
#pragma once

#include "sim/bench/bench_host.h"
#include "sim/scenario/scenario_writer.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sim {

class BenchRecorder {
  public:
    // Begins a recording on a host that has loaded the module afresh and run
    // no update yet: its placements become the scenario's gauges, and its
    // values (tokens, sim variables, panel variables, failures, light,
    // selection, tick) the first steps. The note heads the file.
    void start(const BenchHost& host, const std::string& note);
    bool active() const { return active_; }
    // Ends the recording and gives its scenario.
    std::string stop();
    // The scenario as it stands: what stop() would give now.
    std::string text() const;

    // An update the host ran.
    void update();
    // What the user set, as the host holds it now.
    void tokens(const BenchHost& host, const std::vector<int>& ids);
    void vars(const std::vector<std::pair<std::string, double>>& values);
    void sim(const std::vector<std::pair<std::string, double>>& values);
    void failures(const std::set<int>& keys);
    void light(bool night);
    void selection(int selection);
    // The button went down on a placement and the host took the press;
    // repeating when the host holds it and sends the rectangle's event again
    // after every update.
    void press(const BenchPlacement& placement, int x, int y, bool repeating);
    void release();
    // A repeating press is down. Its click step holds every update until the
    // release, so no other step can come between: the bench refuses other
    // changes until the button comes up.
    bool holding() const { return active_ && click_.down && click_.repeating; }

    // Steps so far, counting one still open, and updates run since the start.
    size_t steps() const;
    int updates() const { return updates_; }

  private:
    struct Click {
        bool down = false;
        std::string gauge;
        int index = 0, x = 0, y = 0, hold = 0;
        bool repeating = false;
    };
    // The updates since the last step become one update step, or the open
    // click ends with the updates it held.
    static void write_open_step(ScenarioWriter& writer, const Click& click, int gap);
    void close_open_step();
    // Closes the open step; false when no recording is running.
    bool begin_step();

    bool active_ = false;
    ScenarioWriter writer_{"", {}};
    int gap_     = 0; // updates since the last step
    int updates_ = 0;
    Click click_; // the press that is down, if any
};

// Writes text into a new file in folder named name, never over a file that is
// there: when the name is taken, "-2", "-3" and so on go before its
// extension. Gives the path written; false with a message, and no file left,
// when the write fails.
bool write_new_file(const std::string& folder, const std::string& name, const std::string& text,
                    std::string& written, std::string& error);

} // namespace sim
