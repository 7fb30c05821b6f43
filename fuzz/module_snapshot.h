// A fresh load of the module without unloading it: its writable data (module
// state, element records, the import table) copied at load and put back
// before each fuzz input. The library stays mapped, so the fuzzer's coverage
// counters inside it stay where the fuzzer reads them.
#pragma once

#include <string>
#include <vector>

namespace fuzz {

class ModuleSnapshot {
  public:
    // Records the .data and .bss sections (and their .data.* and .bss.* parts,
    // but not the read-only-after-relocation ones) of the library file at path,
    // loaded at the base that holds `inside`.
    bool take(const std::string& path, const void* inside, std::string& error);
    void restore() const;
    size_t bytes() const;

  private:
    struct Range {
        unsigned char* at = nullptr;
        std::vector<unsigned char> saved;
    };
    std::vector<Range> ranges_;
};

} // namespace fuzz
