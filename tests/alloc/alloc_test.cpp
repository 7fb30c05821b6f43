// The module allocates nothing while the host updates it: the workload of
// alloc_driver.h runs while the sanitizer's allocation hooks count what is
// allocated. The Windows probe runs the same workload against the DLL.
#include "sim/host/function_table.h"
#include "sim/host/module_loader.h"
#include "tests/alloc/alloc_driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*))
    __attribute__((weak));

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

void count_malloc(const volatile void*, size_t) {
    if (g_counting.load()) ++g_allocations;
}
void count_free(const volatile void*) {}

constexpr const char* kNeedsHooks = "this test counts allocations with the sanitizer's allocation hooks; "
                                    "build the native preset, which has them";

TEST(Allocation, UpdatesOfEveryGaugeAllocateNothing) {
    if (__sanitizer_install_malloc_and_free_hooks == nullptr) GTEST_SKIP() << kNeedsHooks;
    std::string error;
    std::unique_ptr<sim::Module> module = sim::Module::open(AVISTACK_MODULE_PATH, error);
    ASSERT_TRUE(module) << error;
    sim::FunctionTableLease lease(*module, alloc_test::panels());
    g_allocations = 0;
    __sanitizer_install_malloc_and_free_hooks(count_malloc, count_free);
    g_counting = true;
    alloc_test::run_all_gauges(module->linkage()->gauge_header_ptr);
    g_counting = false;
    __sanitizer_install_malloc_and_free_hooks(nullptr, nullptr);
    EXPECT_EQ(g_allocations.load(), 0);
}

// The hooks see allocations at all: a check that the count above means something.
TEST(Allocation, CounterSeesAnAllocation) {
    if (__sanitizer_install_malloc_and_free_hooks == nullptr) GTEST_SKIP() << kNeedsHooks;
    g_allocations = 0;
    __sanitizer_install_malloc_and_free_hooks(count_malloc, count_free);
    g_counting       = true;
    void* volatile p = std::malloc(16);
    g_counting       = false;
    std::free(p);
    __sanitizer_install_malloc_and_free_hooks(nullptr, nullptr);
    EXPECT_GE(g_allocations.load(), 1);
}

} // namespace
