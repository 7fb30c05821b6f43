// The module's own work on one panel update, with as little host around it
// as can be: a host table whose calls are a few loads and stores, the element
// trees flattened once, and a ring of input states prepared in advance. Beside
// it the formatting baseline: the formatter calls the module makes for each
// state (logged by a recording build of the module from the same sources),
// made again into the same buffers and nothing else. Shared by the benchmark
// and the callgrind driver; nothing here knows a particular gauge.
#pragma once

#include "host/panels.h"
#include "sim/host/function_table.h"
#include "sim/host/module_loader.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace benchmarks {

struct Replay; // one formatter call made again

class MinimalHost {
  public:
    // Loads a module (the benchmarked one by default) and hands it the minimal host table.
    static std::unique_ptr<MinimalHost> open(std::string& error,
                                             const std::string& path = AVISTACK_MODULE_PATH);
    ~MinimalHost();
    MinimalHost(const MinimalHost&)            = delete;
    MinimalHost& operator=(const MinimalHost&) = delete;

    sim::Module& module() { return *module_; }
    size_t gauge_count() const { return gauges_.size(); }
    const char* gauge_name(size_t g) const { return gauges_[g].header->gauge_name; }
    size_t text_count(size_t g) const { return gauges_[g].string_entries.size(); }

    // Makes the minimal host the module's host again (another host may have
    // taken the module's import table meanwhile).
    void take_module();
    // The next input state: other token values and variables, the tick one further.
    void next_state();
    // One update of one gauge: its pre-update service, then every element's
    // sources refreshed and its callback called, in tree order.
    void update_gauge(size_t g);
    void update_panel();

    // Runs every input state once through the recording build and keeps the
    // formatter calls it logs. Returns false with a message when the recording
    // build cannot be loaded or its gauges differ from this module's.
    bool record_texts(std::string& error);
    size_t calls_recorded() const { return calls_recorded_; }
    // Calls whose arguments the log could not follow: made again as a copy of their text.
    size_t calls_copied() const { return calls_copied_; }
    // The baseline for the current input state: the recorded calls of one
    // gauge, or of every gauge, made again into the same buffers.
    void format_gauge(size_t g);
    void format_panel();

  private:
    struct Entry {
        ELEMENT_HEADER* element = nullptr;
        std::vector<char> text;          // strings: max_string_length + 1
        ELEMENT_STRING baseline{};       // strings: a copy that formats into baseline_text
        std::vector<char> baseline_text; // strings: max_string_length + 1
    };
    struct Gauge {
        GAUGEHDR* header = nullptr;
        std::vector<Entry> entries;
        std::vector<size_t> string_entries; // positions of the strings in entries
    };
    MinimalHost() = default;
    void update_entry(Entry& e);

    std::unique_ptr<sim::Module> module_;
    std::optional<sim::FunctionTableLease> lease_; // the module calls the minimal host
    std::vector<Gauge> gauges_;
    std::vector<std::vector<Replay>> replays_; // [state * gauge_count() + gauge]
    size_t calls_recorded_ = 0, calls_copied_ = 0;
};

// The number of prepared input states; the panel cycles through them.
constexpr size_t kStates = 64;

} // namespace benchmarks
