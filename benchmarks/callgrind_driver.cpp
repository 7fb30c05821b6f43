// avistack_callgrind_driver [--format] N: N whole-panel updates through the
// minimal host or, with --format, N rounds of the formatting baseline, each
// inside a function of its own so that callgrind can count it alone
// (--toggle-collect=avistack_panel_updates or avistack_format_rounds).
#include "benchmarks/minimal_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" __attribute__((noinline)) void avistack_panel_updates(benchmarks::MinimalHost* panel, long n) {
    for (long i = 0; i < n; ++i) {
        panel->next_state();
        panel->update_panel();
    }
}

extern "C" __attribute__((noinline)) void avistack_format_rounds(benchmarks::MinimalHost* panel, long n) {
    for (long i = 0; i < n; ++i) {
        panel->next_state();
        panel->format_panel();
    }
}

int main(int argc, char** argv) {
    bool format = argc == 3 && std::strcmp(argv[1], "--format") == 0;
    if (argc != 2 && !format) {
        std::fprintf(stderr, "usage: avistack_callgrind_driver [--format] UPDATES\n");
        return 2;
    }
    long n = std::strtol(argv[argc - 1], nullptr, 10);
    std::string error;
    std::unique_ptr<benchmarks::MinimalHost> panel = benchmarks::MinimalHost::open(error);
    if (!panel) {
        std::fprintf(stderr, "avistack_callgrind_driver: %s\n", error.c_str());
        return 1;
    }
    if (!panel->record_texts(error)) {
        std::fprintf(stderr, "avistack_callgrind_driver: %s\n", error.c_str());
        return 1;
    }
    if (format)
        avistack_format_rounds(panel.get(), n);
    else
        avistack_panel_updates(panel.get(), n);
    std::printf("%ld %s of %zu gauges\n", n, format ? "formatting rounds" : "panel updates",
                panel->gauge_count());
    return 0;
}
