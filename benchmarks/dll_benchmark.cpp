// The module's whole-panel update through the minimal host, timed in batches
// on request, so that a script can interleave batches of the Windows DLL under
// Wine with batches of the native library, each in a process that stays up:
// built as avistack-benchmarks-dll (the mingw and mingw64 presets, loading
// avistack.dll) and as avistack-benchmarks-native (the native presets,
// loading libavistack.so), from this one source, with the same input states.
//
//   PROGRAM [--module PATH]
//
// It prints "ready GAUGES UPDATES": the gauges of the table it drives and the
// updates of one batch (about 20 ms, counted once). Then, for each line
// "batch" it reads, it runs one batch and prints the wall nanoseconds of one
// panel update; "quit" or the end of input ends it.
#include "benchmarks/minimal_host.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

namespace {

constexpr double kBatchNs     = 20e6;
constexpr size_t kMostUpdates = size_t(1) << 26;

double run_batch(benchmarks::MinimalHost& host, size_t updates) {
    auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < updates; ++i) {
        host.next_state();
        host.update_panel();
    }
    std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
    return spent.count();
}

// Updates that take about kBatchNs, doubling from one.
size_t calibrate(benchmarks::MinimalHost& host) {
    for (size_t n = 1;; n *= 2) {
        double spent = run_batch(host, n);
        if (spent >= kBatchNs / 4 || n >= kMostUpdates)
            return spent > 0.0 ? std::max<size_t>(1, static_cast<size_t>(kBatchNs * double(n) / spent)) : n;
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string path = AVISTACK_MODULE_PATH;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--module") == 0 && i + 1 < argc) {
            path = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--module PATH]\n", argv[0]);
            return 2;
        }
    }
    std::string error;
    std::unique_ptr<benchmarks::MinimalHost> host = benchmarks::MinimalHost::open(error, path);
    if (!host) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    size_t updates = calibrate(*host);
    std::printf("ready %zu %zu\n", host->gauge_count(), updates);
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "quit") break;
        if (line != "batch") {
            std::fprintf(stderr, "%s: unknown request \"%s\"\n", argv[0], line.c_str());
            return 2;
        }
        std::printf("%.2f\n", run_batch(*host, updates) / double(updates));
        std::fflush(stdout);
    }
    return 0;
}
