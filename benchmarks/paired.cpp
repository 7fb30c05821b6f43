/*
 * Times two callables against each other in thread CPU time and reduces the samples to
 * per-iteration figures. measure_pair first calibrates an iteration count for each side, then runs
 * both in every repetition and divides one time by the other, so the two counts may differ without
 * skewing the ratio. Medians and the minimum are taken once all samples are in.
 */
#include "benchmarks/paired.h"

#include <time.h>

#include <algorithm>

namespace benchmarks {

namespace {

constexpr double kNsPerSecond = 1e9;

// CPU time of this thread: time the scheduler gives to other work is not counted.
double thread_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * kNsPerSecond + static_cast<double>(t.tv_nsec);
}

double time_batch(const Batch& batch, size_t iterations) {
    double start = thread_ns();
    batch(iterations);
    return (thread_ns() - start) / static_cast<double>(iterations);
}

// Iterations that take about slice_ns, doubling from one.
size_t calibrate(const Batch& batch, double slice_ns) {
    size_t n = 1;
    for (;;) {
        double start = thread_ns();
        batch(n);
        double spent = thread_ns() - start;
        // A quarter of the slice is enough to extrapolate from: at 100 ns an iteration and a 1e6
        // ns slice, doubling stops at 4096 and 10000 is returned. The cap on n ends the loop for a
        // batch too cheap to measure.
        if (spent >= slice_ns / 4 || n >= (size_t(1) << 30)) {
            double per = spent / static_cast<double>(n);
            return per > 0.0 ? std::max<size_t>(1, static_cast<size_t>(slice_ns / per)) : n;
        }
        n *= 2;
    }
}

} // namespace

// Sorts its own copy, so the caller's samples stay in repetition order; {4, 1, 3, 2} gives 2.5.
double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

PairResult measure_pair(const Batch& a, const Batch& b, size_t repetitions, double slice_ms) {
    double slice_ns = slice_ms * 1e6;
    size_t na = calibrate(a, slice_ns), nb = calibrate(b, slice_ns);
    PairResult r;
    for (size_t rep = 0; rep < repetitions; ++rep) {
        double ta = 0.0, tb = 0.0;
        if (rep % 2 == 0) {
            ta = time_batch(a, na);
            tb = time_batch(b, nb);
        } else {
            tb = time_batch(b, nb);
            ta = time_batch(a, na);
        }
        r.a_ns.push_back(ta);
        r.b_ns.push_back(tb);
        r.ratios.push_back(tb > 0.0 ? ta / tb : 0.0);
    }
    if (!r.ratios.empty()) r.min_ratio = *std::min_element(r.ratios.begin(), r.ratios.end());
    r.median_ratio = median(r.ratios);
    r.median_a_ns  = median(r.a_ns);
    r.median_b_ns  = median(r.b_ns);
    return r;
}

} // namespace benchmarks
