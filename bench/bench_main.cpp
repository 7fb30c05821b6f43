// avistack_bench: each gauge's update and the whole panel's through the
// minimal host, the formatting baseline beside each, and the stand-in host's
// full-panel frame. After the runs a table sets module time against baseline
// time and both against the targets.
#include "bench/panel.h"
#include "sim/host.h"
#include "sim/tokens.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace {

// Whole-panel targets: the module's work for one update, its ratio to the
// formatting it cannot avoid, and the host's frame.
constexpr double kPanelTargetNs = 2000.0;
constexpr double kRatioTarget   = 1.5;
constexpr double kFrameTargetMs = 2.0;

// Borrowed from main, whose local owner lives until the runs and the summary are done. g_host
// below owns its host, and main resets it by hand so that it goes before the panel does.
bench::Panel* g_panel = nullptr;
std::unique_ptr<sim::Host> g_host;

// g == gauge_count() stands for the whole panel.
void module_update(benchmark::State& state, size_t g) {
    g_panel->attach();
    bool all = g == g_panel->gauge_count();
    for (auto _ : state) {
        // The step to the next state is timed here and in format_baseline alike, so both columns
        // carry its cost.
        g_panel->next_state();
        if (all)
            g_panel->update_panel();
        else
            g_panel->update_gauge(g);
    }
}

void format_baseline(benchmark::State& state, size_t g) {
    bool all = g == g_panel->gauge_count();
    for (auto _ : state) {
        g_panel->next_state();
        if (all)
            g_panel->format_panel();
        else
            g_panel->format_gauge(g);
    }
}

// Token values for the host's frames: they change every frame, as in flight.
void vary_tokens(sim::Host& host, uint32_t frame) {
    std::string error;
    for (const sim::TokenInfo& t : sim::token_table()) {
        if (t.id == TICK18) continue;
        // Each frame moves n on by 7. For frame 1 and id 5, n is 12: a digit word gets 2, 1, 4 and
        // 5, which is 0x2145, and a plain token gets 0.12. The remainders keep each of the four
        // digits at 9 or less and plain values below 300.
        uint32_t n = frame * 7u + static_cast<uint32_t>(t.id);
        if (t.kind == sim::TokenKind::Bcd)
            host.set_token_word(t.id, ((n % 10) << 12) | ((n / 10 % 10) << 8) | ((n / 3 % 10) << 4) | (n % 7),
                                error);
        else
            host.set_token(t.id, static_cast<double>(n % 30000) / 100.0, error);
    }
}

enum class HostPart { Frame, Update, Render };

void host_frame(benchmark::State& state, HostPart part) {
    sim::Host& host                                 = *g_host;
    // The benchmarks of the minimal host may have left their own table here, and the update below
    // has to reach this host's.
    host.module().import_table()->PANELSentry.fnptr = host.panels();
    sim::Image image;
    std::string error;
    uint32_t frame = 0;
    for (auto _ : state) {
        // Tokens are set inside the timed loop, so their cost is part of all three host times.
        // With Render no update follows them.
        vary_tokens(host, ++frame);
        if (part != HostPart::Render && !host.update(error)) state.SkipWithError(error.c_str());
        if (part != HostPart::Update && !host.render_all(image, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(image.rgba.data());
    }
}

// Keeps the time of each benchmark (the median when runs repeat), in nanoseconds.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            bool aggregate = r.run_type == Run::RT_Aggregate;
            // With repetitions the library also hands over mean and deviation rows; of the
            // aggregates the median alone is kept.
            if (aggregate && r.aggregate_name != "median") continue;
            // run_name leaves out the aggregate's suffix, so a median lands under the same key as
            // its single runs.
            std::string name = r.run_name.str();
            if (!aggregate && medians_.count(name) != 0) continue;
            if (aggregate) medians_.insert(name);
            // The adjusted time is in the run's own unit and the multiplier is units per second:
            // 1500 us / 1e6 is 0.0015 s, times 1e9 is 1,500,000 ns.
            ns_[name] = r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e9;
        }
    }
    bool has(const std::string& name) const { return ns_.count(name) != 0; }
    // A benchmark that was filtered out or failed reads as 0, which is why print_summary tests f >
    // 0 before it divides.
    double ns(const std::string& name) const { return has(name) ? ns_.at(name) : 0.0; }

  private:
    std::map<std::string, double> ns_;
    std::set<std::string> medians_;
};

const char* verdict(bool ok) {
    return ok ? "ok" : "MISSED";
}

void print_summary(const SummaryReporter& r) {
    std::printf("\nAvistack performance (one core, CPU time per call)\n\n");
    std::printf("  %-24s %6s %12s %12s %8s\n", "module update", "texts", "module ns", "format ns", "ratio");
    size_t n = g_panel->gauge_count(), texts = 0;
    // The panel comes last because its text count is the sum gathered from the gauge rows before
    // it.
    for (size_t g = 0; g <= n; ++g) {
        std::string name = g == n ? "panel" : g_panel->gauge_name(g);
        if (!r.has("module/" + name)) continue;
        size_t count = 0;
        if (g == n)
            count = texts;
        else
            texts += count = g_panel->text_count(g);
        double m = r.ns("module/" + name), f = r.ns("format/" + name);
        char ratio[32] = "-";
        // Stays a dash without texts or without a baseline time. 1800 ns over 1200 ns prints as
        // 1.50.
        if (count > 0 && f > 0.0) std::snprintf(ratio, sizeof ratio, "%.2f", m / f);
        std::string label = g == n ? "whole panel (" + std::to_string(n) + " gauges)" : name;
        std::printf("  %-24s %6zu %12.1f %12.1f %8s\n", label.c_str(), count, m, f, ratio);
    }
    if (r.has("module/panel")) {
        double m = r.ns("module/panel"), f = r.ns("format/panel");
        bool time_ok  = m < kPanelTargetNs;
        bool ratio_ok = f > 0.0 ? m / f <= kRatioTarget : true;
        std::printf("\n  whole panel: %.1f ns, target under %.0f ns: %s\n", m, kPanelTargetNs,
                    verdict(time_ok));
        if (f > 0.0)
            std::printf("  whole panel over formatting: %.2f, target at most %.1f: %s\n", m / f, kRatioTarget,
                        verdict(ratio_ok));
        else
            std::printf("  whole panel over formatting: no texts in the table yet\n");
        std::printf("  baseline: %zu formatter calls recorded over %zu states, %zu of them copied as text\n",
                    g_panel->calls_recorded(), bench::kStates, g_panel->calls_copied());
    }
    if (r.has("host/frame")) {
        double frame = r.ns("host/frame") / 1e6;
        std::printf("\n  host full-panel frame (update + render_all): %.3f ms, target under %.1f ms: %s\n",
                    frame, kFrameTargetMs, verdict(frame < kFrameTargetMs));
        std::printf("    of which the update: %.3f ms, render_all: %.3f ms\n", r.ns("host/update") / 1e6,
                    r.ns("host/render") / 1e6);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has taken the library's own flags out of argv, so whatever is left is unknown.
    // Bad arguments give 2, a failed setup 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

    std::string error;
    std::unique_ptr<bench::Panel> panel = bench::Panel::open(error);
    if (!panel) {
        std::fprintf(stderr, "avistack_bench: %s\n", error.c_str());
        return 1;
    }
    g_panel = panel.get();
    if (!panel->record_texts(error)) {
        std::fprintf(stderr, "avistack_bench: %s\n", error.c_str());
        return 1;
    }

    size_t n = panel->gauge_count();
    for (size_t g = 0; g <= n; ++g) {
        std::string name = g == n ? "panel" : panel->gauge_name(g);
        benchmark::RegisterBenchmark(("module/" + name).c_str(), module_update, g);
        benchmark::RegisterBenchmark(("format/" + name).c_str(), format_baseline, g);
    }

    // Loaded after the texts are recorded, because the recording has to run under the minimal host
    // and a second host may take over the import table.
    g_host = sim::Host::create(AVISTACK_MODULE_PATH, error);
    if (!g_host) {
        std::fprintf(stderr, "avistack_bench: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& name : g_host->gauge_names())
        if (!g_host->place(name, error)) {
            std::fprintf(stderr, "avistack_bench: %s\n", error.c_str());
            return 1;
        }
    sim::Image warm;
    // One untimed frame, so that a host that cannot draw ends the program here and first-frame
    // work stays out of the results.
    if (!g_host->update(error) || !g_host->render_all(warm, error)) {
        std::fprintf(stderr, "avistack_bench: %s\n", error.c_str());
        return 1;
    }
    benchmark::RegisterBenchmark("host/frame", host_frame, HostPart::Frame)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("host/update", host_frame, HostPart::Update)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("host/render", host_frame, HostPart::Render)->Unit(benchmark::kMicrosecond);

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_summary(reporter);
    g_host.reset();
    benchmark::Shutdown();
    return 0;
}
