// Tests whose check is what AddressSanitizer sees (a read past a buffer of
// its exact size) prove nothing without it: built without it they skip, and
// say so.
#pragma once

#include <gtest/gtest.h>

namespace avistack_test {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

} // namespace avistack_test

// In a test's body: skips the test in a build without AddressSanitizer.
#define AVISTACK_NEEDS_ADDRESS_SANITIZER()                                                                   \
    if (!avistack_test::kAddressSanitizer)                                                                   \
    GTEST_SKIP() << "this test's check is what AddressSanitizer sees; build the native preset, which has it"
