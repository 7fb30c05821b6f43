// The benchmarks' own machinery: the host panel they time and the paired
// ratio measurement.
#include "benchmarks/host_panel.h"
#include "benchmarks/paired.h"
#include "benchmarks/minimal_host.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The minimal host fires the module's power-on latches first; the host
// panel must still come up with every radio on, on a load of its own.
TEST(BenchmarksHostPanel, IsPoweredAfterTheMinimalHostRanTheModule) {
    std::string error;
    std::unique_ptr<benchmarks::MinimalHost> minimal = benchmarks::MinimalHost::open(error);
    ASSERT_TRUE(minimal) << error;
    minimal->update_panel();
    std::unique_ptr<benchmarks::HostPanel> panel = benchmarks::HostPanel::open(AVISTACK_MODULE_PATH, error);
    ASSERT_TRUE(panel) << error;
    benchmarks::Lit lit = benchmarks::lit(panel->host());
    EXPECT_TRUE(lit.powered()) << benchmarks::describe(lit);
    EXPECT_EQ(lit.hidden, 0u) << benchmarks::describe(lit);
    EXPECT_GT(lit.texts, 0u);

    // A radio switched off shows in the count, and power_on brings it back.
    panel->host().set_var("SW_COM2_ON", 0.0);
    ASSERT_TRUE(panel->host().update(error)) << error;
    EXPECT_FALSE(benchmarks::lit(panel->host()).powered())
        << benchmarks::describe(benchmarks::lit(panel->host()));
    panel->power_on();
    ASSERT_TRUE(panel->host().update(error)) << error;
    EXPECT_TRUE(benchmarks::lit(panel->host()).powered())
        << benchmarks::describe(benchmarks::lit(panel->host()));
}

TEST(Paired, MedianOfOddEvenAndEmptyLists) {
    struct Case {
        const char* name;
        std::vector<double> values;
        double median;
    };
    const Case cases[] = {
        {"empty", {}, 0.0},
        {"one", {3.0}, 3.0},
        {"odd, unsorted", {5.0, 1.0, 3.0}, 3.0},
        {"even: the mean of the middle two", {4.0, 1.0, 3.0, 2.0}, 2.5},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(benchmarks::median(c.values), c.median) << c.name;
}

// Every repetition times both sides; the ratios are a over b, and the
// summary is their minimum and median.
TEST(Paired, RatiosAreAOverBPerRepetition) {
    volatile double sink = 0.0;
    auto work            = [&sink](size_t units) {
        for (size_t i = 0; i < units; ++i)
            sink = sink + std::sqrt(static_cast<double>(i));
    };
    const size_t repetitions = 5;
    benchmarks::PairResult r = benchmarks::measure_pair([&](size_t n) { work(n * 400); },
                                                        [&](size_t n) { work(n * 100); }, repetitions, 2.0);
    ASSERT_EQ(r.ratios.size(), repetitions);
    ASSERT_EQ(r.a_ns.size(), repetitions);
    ASSERT_EQ(r.b_ns.size(), repetitions);
    for (size_t i = 0; i < repetitions; ++i) {
        ASSERT_GT(r.b_ns[i], 0.0);
        EXPECT_DOUBLE_EQ(r.ratios[i], r.a_ns[i] / r.b_ns[i]);
    }
    EXPECT_LE(r.min_ratio, r.median_ratio);
    EXPECT_DOUBLE_EQ(r.median_ratio, benchmarks::median(r.ratios));
    // Four times the work: the ratio lands well above one even on a busy machine.
    EXPECT_GT(r.median_ratio, 1.5);

    benchmarks::PairResult none = benchmarks::measure_pair(work, work, 0, 1.0);
    EXPECT_TRUE(none.ratios.empty());
    EXPECT_EQ(none.median_ratio, 0.0);
}

} // namespace
