// Ratios measured as interleaved pairs: the two sides run one after the
// other, repetition after repetition, in the same run on the same core, so
// that a change in the machine's load moves both. A ratio is quoted by the
// minimum and the median over the repetitions.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace benchmarks {

// Runs its side `iterations` times.
using Batch = std::function<void(size_t iterations)>;

struct PairResult {
    std::vector<double> a_ns, b_ns; // CPU time of one iteration, per repetition
    std::vector<double> ratios;     // a over b, per repetition
    double min_ratio = 0.0, median_ratio = 0.0;
    double median_a_ns = 0.0, median_b_ns = 0.0;
};

// Each repetition times `a` then `b` (the order alternating from one
// repetition to the next) for as many iterations as fill about `slice_ms` of
// CPU time, counted once before the first repetition.
PairResult measure_pair(const Batch& a, const Batch& b, size_t repetitions, double slice_ms);

double median(std::vector<double> values);

} // namespace benchmarks
