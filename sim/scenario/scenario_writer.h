// Writes scenario files, one step a line, in the form the scenario reader takes:
//   {
//     "note": "what the file is",
//     "gauges": ["RadioTrans", "FuelFlow"],
//     "steps": [
//       {"tokens": {"38": "0x7700"}},
//       {"update": 3}
//     ]
//   }
// Numbers are written as the trace writes them, so that they read back to the
// same doubles; decimal-digit tokens as their word in hex.
#pragma once

#include <cstddef>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sim {

class ScenarioWriter {
  public:
    // An empty note is left out.
    ScenarioWriter(const std::string& note, const std::vector<std::string>& gauges);

    // One method per step kind. A decimal-digit token's value is its word.
    void tokens(const std::vector<std::pair<int, double>>& values, const std::string& note = "");
    void vars(const std::vector<std::pair<std::string, double>>& values);
    void sim(const std::vector<std::pair<std::string, double>>& values);
    void fail(const std::set<int>& keys);
    void calc_fail(const std::set<std::string>& expressions);
    void tick(double tick);
    void update(int count, bool advance = true);
    // Placement 0, the first of the gauge, is left out.
    void click(const std::string& gauge, int placement, int x, int y, int hold);
    void hover(const std::string& gauge, int placement, int x, int y);
    void service(const std::string& gauge, int placement, int id);
    void select(int id);
    void light(bool night);
    void unload();
    void render(const std::string& file);

    size_t steps() const { return steps_; }
    // The whole file: the head, the steps and the end. For a writer never drained.
    std::string text() const;
    // For a run too long to hold: writes what is written so far into out and
    // forgets it. finish() then writes the rest and the end.
    void drain(std::ostream& out);
    void finish(std::ostream& out);

  private:
    void step(const std::string& json);

    std::string pending_; // the head, until drained, and the steps since
    size_t steps_ = 0;
};

} // namespace sim
