// The tables a module hands the host (the gauge table, each gauge's header,
// name, element tree, mouse list, failure and highlight lists) are outside
// input: a module built wrong, or on purpose, can point anywhere. They are
// checked once, before any walk of them, against the memory the module was
// loaded into and against limits far above any real module's, so that every
// later walk of them is bounded and reads only the module's own memory.
#pragma once

#include "host/panels.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// Far more than any real module has; a table past one of these is refused.
constexpr size_t kMaxGaugeNameBytes   = 256;
constexpr int kMaxElementDepth        = 32;
constexpr size_t kMaxElementsPerGauge = 4096;
constexpr size_t kMaxMouseRects       = 1024;
constexpr size_t kMaxFailureRecords   = 256;
constexpr size_t kMaxHighlightRecords = 256;
constexpr int kMaxIconPictures        = 4096;
constexpr size_t kGaugeTableEntries   = GAUGE_TABLE_SIZE + 1;

// One stretch of a loaded module's memory.
struct ImageSpan {
    std::uintptr_t begin = 0, end = 0; // [begin, end)
    bool writable = false;
};

// The memory a module was loaded into, as the system's loader mapped it.
class ModuleImage {
  public:
    ModuleImage() = default;
    explicit ModuleImage(std::vector<ImageSpan> spans) : spans_(std::move(spans)) {}
    // The image of the loaded library the handle names; false with the
    // reason when the system does not say.
    static bool of_library(void* handle, ModuleImage& image, std::string& error);

    // Whether [p, p + bytes) lies in one span, aligned for `align`, and
    // writable when asked.
    bool holds(const void* p, size_t bytes, size_t align, bool writable = false) const;
    // How many bytes from p on lie in the span holding p, 0 for none.
    size_t readable_from(const void* p) const;
    const std::vector<ImageSpan>& spans() const { return spans_; }

  private:
    std::vector<ImageSpan> spans_;
};

// Checks the gauge table and everything it reaches. False with one line,
// "module M: gauge G: what is wrong" (G the gauge's place in the table where
// its name cannot be read).
bool check_module_tables(const std::string& module_name, const ModuleImage& image,
                         const GAUGESLINKAGE* linkage, std::string& error);

// The same check for one gauge header, as the table check makes it.
bool check_gauge_tables(const std::string& module_name, const ModuleImage& image, const GAUGEHDR* gauge,
                        size_t table_index, std::string& error);

} // namespace sim
