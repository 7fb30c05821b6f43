// The soak run: a long random sequence of host steps over every gauge of the
// table, the same sequence for the same seed on every build, with the watch's
// rules checked after every update and the trace reduced to a digest that
// two builds can compare.
#pragma once

#include "sim/host/fnv1a.h"
#include "sim/host/host.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace sim {

// splitmix64: the same numbers from the same seed on every build.
class SoakRandom {
  public:
    explicit SoakRandom(uint64_t seed) : state_(seed) {}
    uint64_t next();
    // A number from 0 to n - 1 (0 when n is 0).
    uint64_t below(uint64_t n) { return n == 0 ? 0 : next() % n; }
    // An index into a container of n items.
    size_t index(size_t n) { return static_cast<size_t>(below(n)); }
    bool percent(uint64_t p) { return below(100) < p; }

  private:
    uint64_t state_;
};

// The trace's bytes hashed (FNV-1a, 64 bits) and counted.
class TraceDigest {
  public:
    void add(const char* data, size_t size);
    uint64_t value() const { return hash_.value(); }
    uint64_t bytes() const { return bytes_; }

  private:
    Fnv1a hash_;
    uint64_t bytes_ = 0;
};

std::string digest_hex(uint64_t digest);

struct SoakOptions {
    uint64_t seed          = 1;
    uint64_t updates       = 10000000;
    uint64_t report_every  = 100000;  // a digest line on out after this many updates, and at the end
    std::ostream* progress = nullptr; // a progress line at each report
    std::ostream* scenario = nullptr; // the same run written out as a scenario file
};

struct SoakResult {
    uint64_t updates     = 0;
    uint64_t steps       = 0;
    uint64_t trace_bytes = 0;
    uint64_t digest      = 0;
};

// Places every gauge of the table and a few more placements the seed picks,
// then runs random steps (tokens, panel and sim variables, ticks that jump
// and wrap, failures, failing expressions, clicks, hovers, services, unloads)
// until the host has run the given number of updates. Writes
// "seed S updates N digest D" at each report. False with a message at the
// first host error or broken rule; the scenario written so far then ends
// with the step that broke it.
bool run_soak(Host& host, const SoakOptions& options, std::ostream& out, SoakResult& result,
              std::string& error);

} // namespace sim
