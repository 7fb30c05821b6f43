// avistack_benchmarks: each gauge's update and the whole panel's through the
// minimal host, the formatting baseline beside each, the stand-in host's
// full-panel frame on a fresh module load with every radio on, and the PNG
// encoder against the image writer's default one. After the timed runs the
// ratios are measured again as interleaved pairs, and a table sets them and
// the times against the targets.
//
//   --paired_repetitions=N   repetitions of each pair (default 11; 0: none)
#include "benchmarks/host_panel.h"
#include "benchmarks/paired.h"
#include "benchmarks/minimal_host.h"
#include "benchmarks/png_reference.h"
#include "sim/host/function_table.h"
#include "sim/host/host.h"
#include "sim/render/png.h"
#include "sim/host/tokens.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace {

// Targets: the module's work for one update, its ratio to the formatting it
// cannot avoid, the host's frame, the frame against one copy of the canvas,
// and the PNG encoder against the reference encoder.
constexpr double kPanelTargetNs  = 2000.0;
// Checked on the median of the interleaved pairs, where exactly 1.5 still passes.
constexpr double kRatioTarget    = 1.5;
constexpr double kFrameTargetMs  = 2.0;
constexpr double kFrameCopyRatio = 1.5;
// A host update in which one text changed, with the panel brought up to date.
constexpr double kOneTextTargetMs = 0.15;
// A lower bound, unlike the targets above: the reference encoder's time over the host encoder's
// has to reach it.
constexpr double kPngSpeedup      = 4.0;

constexpr size_t kDefaultPairedRepetitions = 11;
constexpr double kPairSliceMs              = 20.0;
constexpr double kNsPerMs                  = 1e6;

// Borrowed pointers: main owns all three objects, sets these before the benchmarks that use them
// run, and keeps the objects until the reports are printed.
benchmarks::MinimalHost* g_minimal = nullptr;
benchmarks::HostPanel* g_host      = nullptr;
sim::Image* g_frame                = nullptr; // the host's last full-panel frame
size_t g_paired_repetitions        = kDefaultPairedRepetitions;
// Runs on through all host benchmarks, so a call with n = 1 still sees values other than the call
// before.
uint32_t g_token_frame             = 0;

// g == gauge_count() stands for the whole panel.
void run_module(size_t g, size_t n) {
    // Host runs hand the module to another table in between, so it is taken back at the start of
    // each call. module_update passes n = 1 and thus times this step in each iteration; a larger n
    // spreads it over n updates.
    g_minimal->take_module();
    bool all = g == g_minimal->gauge_count();
    for (size_t i = 0; i < n; ++i) {
        g_minimal->next_state();
        if (all)
            g_minimal->update_panel();
        else
            g_minimal->update_gauge(g);
    }
}

void run_format(size_t g, size_t n) {
    bool all = g == g_minimal->gauge_count();
    // next_state is called on this side too, so its cost stands in both times of the ratio and
    // both sides walk the same ring of states.
    for (size_t i = 0; i < n; ++i) {
        g_minimal->next_state();
        if (all)
            g_minimal->format_panel();
        else
            g_minimal->format_gauge(g);
    }
}

void module_update(benchmark::State& state, size_t g) {
    for (auto _ : state)
        run_module(g, 1);
}

void format_baseline(benchmark::State& state, size_t g) {
    for (auto _ : state)
        run_format(g, 1);
}

// Token values for the host's frames: they change every frame, as in flight.
void vary_tokens(sim::Host& host, uint32_t frame) {
    std::string error;
    for (const sim::TokenInfo& t : sim::token_table()) {
        if (t.id == TICK18) continue;
        // Each frame adds 7. For frame 3 and id 10, n is 31: a digit word gets 1, 3, 0 and 3,
        // which is 0x1303, and other tokens get 0.31. The remainders keep the digits within 0 to 9
        // and the other values below 300.
        uint32_t n = frame * 7u + static_cast<uint32_t>(t.id);
        if (t.kind == sim::TokenKind::Bcd)
            host.set_token_word(t.id, ((n % 10) << 12) | ((n / 10 % 10) << 8) | ((n / 3 % 10) << 4) | (n % 7),
                                error);
        else
            host.set_token(t.id, static_cast<double>(n % 30000) / 100.0, error);
    }
}

// Frame updates and brings the panel up to date; Update and Render do one half each. Whole
// invalidates the renderer first and draws the panel again, without an update.
enum class HostPart { Frame, Update, Render, Whole };

// False with a message when the host fails.
bool run_host(HostPart part, size_t n, std::string& error) {
    sim::Host& host = g_host->host();
    // Made anew in each call, because the minimal host may have held the module since the last
    // one.
    sim::FunctionTableLease lease(host.module(), host.panels());
    for (size_t i = 0; i < n; ++i) {
        // Setting the tokens is part of the work that is timed, whichever part was asked for.
        vary_tokens(host, ++g_token_frame);
        // Without this the renderer would redraw changed rectangles alone, and Whole would measure
        // the same as Render.
        if (part == HostPart::Whole) g_host->renderer().invalidate();
        if ((part == HostPart::Frame || part == HostPart::Update) && !host.update(error)) return false;
        if (part == HostPart::Update) continue;
        const sim::Image* frame = g_host->renderer().panel(error);
        if (frame == nullptr) return false;
        benchmark::DoNotOptimize(frame->rgba.data());
    }
    return true;
}

// The transponder code between two values: one text of the panel changes.
constexpr uint32_t kSquawks[2] = {0x1200, 0x7000};

// Host updates where only the transponder's code changes, each followed by the
// panel brought up to date.
bool run_one_text(size_t n, std::string& error) {
    sim::Host& host = g_host->host();
    sim::FunctionTableLease lease(host.module(), host.panels());
    for (size_t i = 0; i < n; ++i) {
        // The shared counter flips the code on each pass, across calls as well: from 4 it goes to
        // 5, and 5 % 2 picks 0x7000; the next pass picks 0x1200.
        if (!host.set_token_word(TOKEN_TRANSPONDER_CODE, kSquawks[++g_token_frame % 2], error)) return false;
        if (!host.update(error)) return false;
        const sim::Image* frame = g_host->renderer().panel(error);
        if (frame == nullptr) return false;
        benchmark::DoNotOptimize(frame->rgba.data());
    }
    return true;
}

void one_text(benchmark::State& state) {
    std::string error;
    for (auto _ : state)
        if (!run_one_text(1, error)) {
            // In a range loop SkipWithError does not end the iterations by itself, hence the
            // break.
            state.SkipWithError(error.c_str());
            break;
        }
}

void host_frame(benchmark::State& state, HostPart part) {
    std::string error;
    for (auto _ : state)
        if (!run_host(part, 1, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
}

// One copy of the canvas: what a full redraw cannot go below.
void run_copy(size_t n) {
    // Kept between calls, so the buffer is allocated once and later calls measure the copy alone.
    static std::vector<uint8_t> copy;
    copy.resize(g_frame->rgba.size());
    for (size_t i = 0; i < n; ++i) {
        std::memcpy(copy.data(), g_frame->rgba.data(), copy.size());
        // These two make the copy count as observed; otherwise the compiler could drop copies that
        // a later one overwrites.
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}

void canvas_copy(benchmark::State& state) {
    for (auto _ : state)
        run_copy(1);
}

// The same copy from and into memory that is not in any cache: each copy
// takes the next canvas-sized slice of two buffers of kUncachedBytes each,
// four times this machine's 32 MiB L3 (and more than any L3 of the machines
// the figures come from), so that a slice has left the cache before it comes
// round again. The copy above stays in the L3: a 9.2 MB canvas fits there.
constexpr size_t kUncachedBytes = size_t(128) << 20;

void run_uncached_copy(size_t n) {
    static std::vector<uint8_t> from, to;
    // Kept between calls, or a caller with n = 1 would copy the first slice again and again,
    // straight from the cache.
    static size_t next  = 0;
    // A canvas of 9.2 MB gives 134,217,728 / 9,200,000 = 14 slices. A canvas larger than
    // kUncachedBytes still gets one slice. The frame must not be empty, since its size is the
    // divisor.
    const size_t canvas = g_frame->rgba.size(), slices = std::max<size_t>(1, kUncachedBytes / canvas);
    // Filled once for a given canvas size. Writing all bytes also maps the pages, so later copies
    // do not pay for that.
    if (from.size() != slices * canvas) {
        from.assign(slices * canvas, 1);
        to.assign(slices * canvas, 2);
    }
    for (size_t i = 0; i < n; ++i) {
        std::memcpy(to.data() + next * canvas, from.data() + next * canvas, canvas);
        next = (next + 1) % slices;
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

void uncached_canvas_copy(benchmark::State& state) {
    for (auto _ : state)
        run_uncached_copy(1);
}

std::string g_png, g_png_reference; // the last encodings of the frame

void run_png(bool reference, size_t n) {
    std::string error;
    for (size_t i = 0; i < n; ++i) {
        if (reference)
            benchmarks::encode_png_reference(*g_frame, g_png_reference);
        else
            sim::encode_png(*g_frame, g_png, error);
    }
}

void png_encode(benchmark::State& state, bool reference) {
    for (auto _ : state)
        run_png(reference, 1);
    state.counters["bytes"] = static_cast<double>(reference ? g_png_reference.size() : g_png.size());
}

// Keeps the time of each benchmark (the median when runs repeat), in nanoseconds.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            bool aggregate = r.run_type == Run::RT_Aggregate;
            // Mean and deviation rows would otherwise overwrite the median, as they all share one
            // run name.
            if (aggregate && r.aggregate_name != "median") continue;
            std::string name = r.run_name.str();
            if (!aggregate && medians_.count(name) != 0) continue;
            if (aggregate) medians_.insert(name);
            // Unit to seconds to nanoseconds: 45 ms / 1e3 is 0.045 s, which is 45,000,000 ns.
            ns_[name] = r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e9;
        }
    }
    bool has(const std::string& name) const { return ns_.count(name) != 0; }
    double ns(const std::string& name) const { return has(name) ? ns_.at(name) : 0.0; }

  private:
    std::map<std::string, double> ns_;
    std::set<std::string> medians_;
};

const char* verdict(bool ok) {
    return ok ? "ok" : "MISSED";
}

// A time in the unit that suits it.
std::string duration(double ns) {
    char text[32];
    // From one millisecond up the unit changes: 1,500,000 ns prints as "1.500 ms", 850 ns as
    // "850.0 ns".
    if (ns >= kNsPerMs)
        std::snprintf(text, sizeof text, "%.3f ms", ns / kNsPerMs);
    else
        std::snprintf(text, sizeof text, "%.1f ns", ns);
    return text;
}

void print_pair(const char* what, const benchmarks::PairResult& p) {
    std::printf("  %-32s min %6.2f  median %6.2f  (%zu pairs; medians %s and %s)\n", what, p.min_ratio,
                p.median_ratio, p.ratios.size(), duration(p.median_a_ns).c_str(),
                duration(p.median_b_ns).c_str());
}

// The ratios as interleaved pairs, each against its target on the median.
void print_pairs() {
    // Zero repetitions would leave no ratios to take a median of.
    if (g_paired_repetitions == 0) return;
    std::printf("\nPaired ratios (%zu interleaved repetitions, one core, CPU time)\n\n",
                g_paired_repetitions);
    size_t n = g_minimal->gauge_count();
    benchmarks::PairResult panel;
    for (size_t g = 0; g <= n; ++g) {
        // A gauge without texts has no formatting to divide by. The panel row is measured in any
        // case.
        if (g < n && g_minimal->text_count(g) == 0) continue;
        benchmarks::PairResult p =
            benchmarks::measure_pair([g](size_t k) { run_module(g, k); }, [g](size_t k) { run_format(g, k); },
                                     g_paired_repetitions, kPairSliceMs);
        std::string label = (g == n ? std::string("panel") : g_minimal->gauge_name(g)) + " over formatting";
        print_pair(label.c_str(), p);
        // The panel is the last round, so its result is carried out of the loop for the verdict
        // below.
        if (g == n) panel = p;
    }
    std::printf("    whole panel over formatting, target at most %.1f on the median: %s\n", kRatioTarget,
                verdict(panel.median_ratio <= kRatioTarget));

    std::string error;
    // One flag and one message serve all host pairs, and the flag stays false once a run has
    // failed. The host call stands before the && so that it runs even then; the other way round, a
    // failed host would be timed doing nothing.
    bool host_ok = true;
    benchmarks::PairResult frame =
        benchmarks::measure_pair([&](size_t k) { host_ok = run_host(HostPart::Frame, k, error) && host_ok; },
                                 run_copy, g_paired_repetitions, kPairSliceMs);
    if (!host_ok) std::printf("  the host failed: %s\n", error.c_str());
    print_pair("host frame over canvas copy", frame);
    std::printf("    every token changed each frame: update and the changed rectangles redrawn\n");

    // Whole makes no update, so this sets drawing and the setting of tokens against the copy.
    benchmarks::PairResult whole =
        benchmarks::measure_pair([&](size_t k) { host_ok = run_host(HostPart::Whole, k, error) && host_ok; },
                                 run_copy, g_paired_repetitions, kPairSliceMs);
    if (!host_ok) std::printf("  the host failed: %s\n", error.c_str());
    print_pair("full redraw over canvas copy", whole);
    std::printf("    full redraw, target at most %.1f copies of the canvas on the median: %s\n",
                kFrameCopyRatio, verdict(whole.median_ratio <= kFrameCopyRatio));
    // The same work set against a copy that has to come from main memory; the limit stays the
    // same.
    benchmarks::PairResult whole_uncached =
        benchmarks::measure_pair([&](size_t k) { host_ok = run_host(HostPart::Whole, k, error) && host_ok; },
                                 run_uncached_copy, g_paired_repetitions, kPairSliceMs);
    if (!host_ok) std::printf("  the host failed: %s\n", error.c_str());
    print_pair("full redraw over uncached copy", whole_uncached);
    std::printf("    the same against a copy out of the cache (%.3f ms against %.3f ms in the cache): %s\n",
                whole_uncached.median_b_ns / kNsPerMs, whole.median_b_ns / kNsPerMs,
                verdict(whole_uncached.median_ratio <= kFrameCopyRatio));

    // The ratio is printed for information; the verdict takes the median time of the first side,
    // 0.15 ms being 150,000 ns.
    benchmarks::PairResult one =
        benchmarks::measure_pair([&](size_t k) { host_ok = run_one_text(k, error) && host_ok; }, run_copy,
                                 g_paired_repetitions, kPairSliceMs);
    if (!host_ok) std::printf("  the host failed: %s\n", error.c_str());
    print_pair("one text changed over canvas copy", one);
    // The count belongs to the last redraw of run_one_text, as the copy on the other side leaves
    // the renderer alone.
    std::printf(
        "    update and redraw with one text changed (%zu rectangles redrawn), target at most %.2f ms "
        "on the median: %s\n",
        g_host->renderer().panel_redrawn().size(), kOneTextTargetMs,
        verdict(one.median_a_ns <= kOneTextTargetMs * kNsPerMs));

    // The reference comes first here, so the ratio says how many times faster the host encoder is:
    // 200 ms over 40 ms is 5, which passes.
    benchmarks::PairResult png =
        benchmarks::measure_pair([](size_t k) { run_png(true, k); }, [](size_t k) { run_png(false, k); },
                                 g_paired_repetitions, kPairSliceMs);
    print_pair("reference PNG over host PNG", png);
    std::printf("    host encoder, target at least %.0f times faster on the median: %s\n", kPngSpeedup,
                verdict(png.median_ratio >= kPngSpeedup));
    // An empty encoding counts as a failure; otherwise it would pass as the smaller one.
    std::printf("    sizes: host %zu bytes, reference %zu bytes, target no larger: %s\n", g_png.size(),
                g_png_reference.size(), verdict(!g_png.empty() && g_png.size() <= g_png_reference.size()));
}

void print_summary(const SummaryReporter& r) {
    std::printf("\nAvistack performance (one core, CPU time per call, medians of the timed runs)\n\n");
    std::printf("  %-24s %6s %12s %12s\n", "module update", "texts", "module ns", "format ns");
    size_t n = g_minimal->gauge_count(), texts = 0;
    // The whole panel takes the last row, when texts already holds the sum of the gauge rows
    // printed above it.
    for (size_t g = 0; g <= n; ++g) {
        std::string name = g == n ? "panel" : g_minimal->gauge_name(g);
        if (!r.has("module/" + name)) continue;
        size_t count = 0;
        if (g == n)
            count = texts;
        else
            texts += count = g_minimal->text_count(g);
        std::string label = g == n ? "whole panel (" + std::to_string(n) + " gauges)" : name;
        std::printf("  %-24s %6zu %12.1f %12.1f\n", label.c_str(), count, r.ns("module/" + name),
                    r.ns("format/" + name));
    }
    if (r.has("module/panel")) {
        double m = r.ns("module/panel");
        std::printf("\n  whole panel: %.1f ns, target under %.0f ns: %s\n", m, kPanelTargetNs,
                    verdict(m < kPanelTargetNs));
        std::printf("  baseline: %zu formatter calls recorded over %zu states, %zu of them copied as text\n",
                    g_minimal->calls_recorded(), benchmarks::kStates, g_minimal->calls_copied());
    }
    if (r.has("host/frame")) {
        double frame = r.ns("host/frame") / kNsPerMs;
        std::printf("\n  host full-panel frame (update + render_all): %.3f ms, target under %.1f ms: %s\n",
                    frame, kFrameTargetMs, verdict(frame < kFrameTargetMs));
        std::printf("    of which the update: %.3f ms, render_all: %.3f ms; one copy of the canvas: %.3f ms\n"
                    "    full redraw: %.3f ms; an update with one text changed, redrawn: %.3f ms\n",
                    r.ns("host/update") / kNsPerMs, r.ns("host/render") / kNsPerMs,
                    r.ns("copy/canvas") / kNsPerMs, r.ns("host/whole") / kNsPerMs,
                    r.ns("host/one_text") / kNsPerMs);
        std::printf("    one copy of the canvas out of the cache: %.3f ms\n",
                    r.ns("copy/uncached") / kNsPerMs);
    }
    if (r.has("png/host"))
        std::printf("  PNG of the frame (%dx%d): host %.1f ms, reference %.1f ms\n", g_frame->width,
                    g_frame->height, r.ns("png/host") / kNsPerMs, r.ns("png/reference") / kNsPerMs);
    // Read after the runs, to be set beside the line main prints before them: a panel that went
    // dark meanwhile would have timed different frames.
    std::printf("  host panel after the runs: %s\n",
                benchmarks::describe(benchmarks::lit(g_host->host())).c_str());
}

// Our own options, which benchmark::Initialize leaves in argv.
bool parse_options(int argc, char** argv) {
    const char prefix[] = "--paired_repetitions=";
    for (int i = 1; i < argc; ++i) {
        // sizeof counts the terminating null, hence the - 1, here and where the number starts.
        if (std::strncmp(argv[i], prefix, sizeof prefix - 1) != 0) {
            std::fprintf(stderr, "avistack_benchmarks: unknown option %s\n", argv[i]);
            return false;
        }
        char* end                 = nullptr;
        unsigned long repetitions = std::strtoul(argv[i] + sizeof prefix - 1, &end, 10);
        // Rejects an empty number, trailing characters as in "5x", and values over 1000. "-1"
        // fails too, since strtoul wraps it to a huge value, as does an overflowing number, which
        // comes back as ULONG_MAX.
        if (end == argv[i] + sizeof prefix - 1 || *end != '\0' || repetitions > 1000) {
            std::fprintf(stderr, "avistack_benchmarks: %s: give a number of repetitions from 0 to 1000\n",
                         argv[i]);
            return false;
        }
        // Given more than once, the last one counts.
        g_paired_repetitions = repetitions;
    }
    return true;
}

int fail(const std::string& error) {
    std::fprintf(stderr, "avistack_benchmarks: %s\n", error.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Comes after Initialize, which has taken out the library's flags; what is left must be ours.
    // Bad options give 2, failures 1.
    if (!parse_options(argc, argv)) return 2;

    std::string error;
    std::unique_ptr<benchmarks::MinimalHost> panel = benchmarks::MinimalHost::open(error);
    if (!panel) return fail(error);
    g_minimal = panel.get();
    // The format benchmarks replay what is recorded here, so it has to be complete before they
    // run.
    if (!panel->record_texts(error)) return fail(error);

    size_t n = panel->gauge_count();
    for (size_t g = 0; g <= n; ++g) {
        std::string name = g == n ? "panel" : panel->gauge_name(g);
        benchmark::RegisterBenchmark(("module/" + name).c_str(), module_update, g);
        benchmark::RegisterBenchmark(("format/" + name).c_str(), format_baseline, g);
    }

    std::unique_ptr<benchmarks::HostPanel> host = benchmarks::HostPanel::open(AVISTACK_MODULE_PATH, error);
    if (!host) return fail(error);
    g_host = host.get();
    // Outlives the runs and both reports, which reach it through g_frame.
    sim::Image frame;
    g_frame = &frame;
    // The first call updates the host and fails early if it cannot draw; render_all then fills the
    // frame that the copies take their size from and the encoders their pixels.
    if (!run_host(HostPart::Frame, 1, error) || !host->renderer().render_all(frame, error))
        return fail(error);
    benchmarks::Lit lit = benchmarks::lit(host->host());
    std::printf("host panel: %zu placements on a fresh load, %s\n", host->host().placement_count(),
                benchmarks::describe(lit).c_str());
    if (!lit.powered()) return fail("the host panel is not fully lit: it would time a partly dark frame");
    // One encoding each before the runs, so both strings are filled even when a filter drops the
    // PNG benchmarks.
    run_png(false, 1);
    run_png(true, 1);

    benchmark::RegisterBenchmark("host/frame", host_frame, HostPart::Frame)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("host/update", host_frame, HostPart::Update)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("host/render", host_frame, HostPart::Render)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("host/whole", host_frame, HostPart::Whole)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("host/one_text", one_text)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("copy/canvas", canvas_copy)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("copy/uncached", uncached_canvas_copy)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("png/host", png_encode, false)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("png/reference", png_encode, true)->Unit(benchmark::kMillisecond);

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_summary(reporter);
    print_pairs();
    // Cleared after both reports, which still use the host, and before the object goes, so that no
    // dangling pointer stays behind.
    g_host = nullptr;
    host.reset();
    benchmark::Shutdown();
    return 0;
}
