/*
 * Checks the module's number conversions at the edges, where a plain C++ cast from double would be
 * undefined or bits have to be dropped. Each test runs fixed inputs against expected results and
 * shares no state with the others.
 */
#include "module/definition/convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct ConversionCase {
    const char* name;
    double in;
    SINT32 i32;
    UINT32 u32;
};

TEST(Conversion, DefinedForEveryDouble) {
    const double inf = std::numeric_limits<double>::infinity();
    // clang-format off
    const ConversionCase cases[] = {
    //   name               in              i32          u32
        {"zero",            0.0,            0,           0u},
        {"negative zero",   -0.0,           0,           0u},
        {"fraction",        12.96,          12,          12u},
        {"negative",        -1.5,           -1,          0u},
        {"i32 limit",       2147483647.0,   INT32_MAX,   2147483647u},
        {"past i32",        3e9,            INT32_MAX,   3000000000u},
        {"past u32",        5e9,            INT32_MAX,   UINT32_MAX},
        {"huge",            1e300,          INT32_MAX,   UINT32_MAX},
        {"huge negative",   -1e300,         INT32_MIN,   0u},
        {"infinity",        inf,            INT32_MAX,   UINT32_MAX},
        {"minus infinity",  -inf,           INT32_MIN,   0u},
        {"nan",             std::nan(""),   0,           0u},
    };
    // clang-format on
    for (const ConversionCase& c : cases) {
        // Fractions are cut toward zero, values out of range stop at the nearest limit, and NaN
        // gives 0. So -1.5 is -1 signed but 0 unsigned, and 3e9 stops at INT32_MAX yet fits the
        // unsigned type.
        EXPECT_EQ(f64_to_i32(c.in), c.i32) << c.name;
        EXPECT_EQ(f64_to_u32(c.in), c.u32) << c.name;
    }
}

TEST(Conversion, LowByteReadsAsSignedEightBits) {
    // Only the low eight bits count: 280 is 256 + 24 and gives 24, while 128 wraps to -128.
    const std::pair<SINT32, int> cases[] = {{0, 0},      {24, 24},        {127, 127},    {128, -128},
                                            {255, -1},   {256, 0},        {280, 24},     {-1, -1},
                                            {-129, 127}, {INT32_MAX, -1}, {INT32_MIN, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(low_byte_signed(c.first), c.second) << c.first;
}

TEST(Conversion, BcdDigitPassesNibblesAboveNine) {
    // Digits are numbered from the right, starting at 0.
    EXPECT_EQ(bcd_digit(0x7700u, 3), 7.0);
    EXPECT_EQ(bcd_digit(0x7700u, 0), 0.0);
    EXPECT_EQ(bcd_digit(0xA000u, 3), 10.0);
    EXPECT_EQ(bcd_digit(0xFFFF1234u, 3), 1.0);
    // Digit 4 lies above a four-digit code and is still read.
    EXPECT_EQ(bcd_digit(0xFFFF1234u, 4), 15.0);
}

} // namespace
