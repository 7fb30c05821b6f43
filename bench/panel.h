// The module's own work on one panel update, with as little host around it
// as can be: a host table whose calls are a few loads and stores, the element
// trees flattened once, and a ring of input states prepared in advance. Beside
// it the formatting baseline: the same texts written into the same buffers by
// the module's two formatters and nothing else. Shared by the benchmark and
// the callgrind driver; nothing here knows a particular gauge.
#pragma once

#include "host/panels.h"
#include "sim/module_loader.h"

#include <memory>
#include <string>
#include <vector>

namespace bench {

struct TextRecipe; // how one text is formatted

class Panel {
  public:
    // Loads the module and hands it the minimal host table. One panel at a time.
    static std::unique_ptr<Panel> open(std::string& error);
    ~Panel();
    Panel(const Panel&)            = delete;
    Panel& operator=(const Panel&) = delete;

    sim::Module& module() { return *module_; }
    size_t gauge_count() const { return gauges_.size(); }
    const char* gauge_name(size_t g) const { return gauges_[g].header->gauge_name; }
    size_t text_count(size_t g) const { return gauges_[g].string_entries.size(); }

    // Makes the minimal host the module's host again (another host may have
    // taken the module's import table meanwhile).
    void attach();
    // The next input state: other token values and variables, the tick one further.
    void next_state();
    // One update of one gauge: its pre-update service, then every element's
    // sources refreshed and its callback called, in tree order.
    void update_gauge(size_t g);
    void update_panel();

    // Runs every input state once through the module and records, for each
    // text it wrote, how to write the same text with the same formatters.
    // Returns the number of texts that needed the plain copy instead.
    size_t record_texts();
    // The baseline for the current input state: the recorded texts of one
    // gauge, or of every gauge, formatted into the same buffers.
    void format_gauge(size_t g);
    void format_panel();

  private:
    struct Entry {
        ELEMENT_HEADER* element = nullptr;
        std::vector<char> text;          // strings: char_count + 1
        ELEMENT_STRING baseline{};       // strings: a copy that formats into baseline_text
        std::vector<char> baseline_text; // strings: char_count + 1
    };
    struct Gauge {
        GAUGEHDR* header = nullptr;
        std::vector<Entry> entries;
        std::vector<size_t> string_entries; // positions of the strings in entries
    };
    Panel() = default;
    void update_entry(Entry& e);

    std::unique_ptr<sim::Module> module_;
    std::vector<Gauge> gauges_;
    std::vector<TextRecipe> recipes_; // [state][gauge][string], flattened
    std::vector<size_t> recipe_offset_;
};

// The number of prepared input states; the panel cycles through them.
constexpr size_t kStates = 64;

} // namespace bench
