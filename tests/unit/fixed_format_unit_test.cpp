// The fixed-point formatter against an exact reference: the C library's
// exact decimal expansion of the double (glibc prints every digit), rounded
// by hand in decimal, half away from zero.
#include "module/definition/fixed_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

// More fraction digits than any double has (the smallest has 1074).
constexpr int kExactDigits = 1100;

// Gives the va_list formatter a printf-like call. The result ends at the terminator the formatter
// writes, so it holds at most 2047 characters, a limit the oversized width test counts on.
std::string format(const char* fmt, ...) {
    char buffer[2048];
    va_list args;
    va_start(args, fmt);
    format_fixed(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

// "%W.Pf" of v, from the exact expansion.
std::string reference(double v, int width, int precision) {
    // The 400 extra bytes hold the whole part, up to 309 digits for the largest double, with the
    // point and the terminator. Precision must stay below kExactDigits, since the digit after the
    // last kept one is read too.
    static char exact[kExactDigits + 400];
    std::snprintf(exact, sizeof exact, "%.*f", kExactDigits, std::fabs(v));
    std::string text(exact);
    size_t point       = text.find('.');
    // The point is left out so that a carry can run from the fraction into the whole part without
    // a special case.
    std::string digits = text.substr(0, point) + text.substr(point + 1, static_cast<size_t>(precision));
    // Up exactly when the first dropped digit is 5 or more: above one half,
    // or the exact tie, which goes away from zero.
    if (text[point + 1 + static_cast<size_t>(precision)] >= '5') {
        // 9.996 at two places keeps 999 and drops a digit of at least 5. Every nine turns to 0,
        // the start is reached, and a 1 goes in front: 1000, shown as 10.00.
        size_t i = digits.size();
        while (i > 0 && digits[i - 1] == '9')
            digits[--i] = '0';
        if (i == 0)
            digits.insert(digits.begin(), '1');
        else
            ++digits[i - 1];
    }
    // Counted after rounding, because a carry may have added a digit.
    size_t whole       = digits.size() - static_cast<size_t>(precision);
    std::string result = digits.substr(0, whole);
    if (precision > 0) result += "." + digits.substr(whole);
    // The digits come from the absolute value, so the sign is put back here. signbit also sees the
    // sign of -0.0, which a comparison with zero would miss.
    if (std::signbit(v)) result = "-" + result;
    // Padding comes last, so the sign counts toward the width.
    if (result.size() < static_cast<size_t>(width))
        result.insert(0, static_cast<size_t>(width) - result.size(), ' ');
    return result;
}

TEST(FixedFormat, MatchesTheExactValueForEveryThreeDecimalValue) {
    // The module's two floating formats: the flow and the lower display.
    struct Format {
        const char* text;
        int width, precision;
    };
    const Format formats[] = {{"%5.2f", 5, 2}, {"%4.1f", 4, 1}};
    for (const Format& f : formats) {
        int wrong = 0;
        // Covers 0.000 to 99.999 and gives up on a format after ten mismatches, so a broken
        // formatter does not flood the log.
        for (int i = 0; i <= 99999 && wrong < 10; ++i) {
            double v        = i / 1000.0;
            std::string got = format(f.text, v), want = reference(v, f.width, f.precision);
            if (got != want) {
                ++wrong;
                ADD_FAILURE() << f.text << " of " << i << "/1000: \"" << got << "\", exact value gives \""
                              << want << "\"";
            }
        }
    }
}

TEST(FixedFormat, MatchesTheExactValueForRandomDoubles) {
    // The seed is fixed and the standard defines this generator's output, so each run tests the
    // same doubles.
    std::mt19937_64 random(20261223);
    const int precisions[] = {0, 1, 2, 3, 6, 17, 40};
    int wrong              = 0;
    for (int i = 0; i < 20000 && wrong < 10; ++i) {
        uint64_t bits = random();
        double v      = 0.0;
        // Random bit patterns rather than random values spread the doubles over all exponents,
        // both signs and the subnormals. Infinities and NaNs also turn up and are skipped, since
        // the reference cannot expand them.
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v)) continue;
        int precision = precisions[i % (sizeof precisions / sizeof precisions[0])];
        char fmt[16];
        std::snprintf(fmt, sizeof fmt, "%%.%df", precision);
        std::string got = format(fmt, v), want = reference(v, 0, precision);
        if (got != want) {
            ++wrong;
            // The raw bits are printed because they identify the failing double exactly.
            ADD_FAILURE() << fmt << " of " << bits << ": \"" << got << "\", exact value gives \"" << want
                          << "\"";
        }
    }
}

TEST(FixedFormat, Cases) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        const char* format;
        // The only argument passed, so a conversion the formatter does not know must be copied as
        // text without taking it: "%d|%.1f" with 1.0 gives "%d|1.0".
        double v;
        // Infinity and NaN are padded with spaces even under the zero flag, and a negative value
        // that rounds to zero keeps its minus sign.
        const char* expected;
    };
    // clang-format off
    const Case cases[] = {
        // Just below the half: the doubles nearest these lie under them.
        {"1.115",            "%5.2f",  1.115,     " 1.11"},
        {"1.365",            "%5.2f",  1.365,     " 1.36"},
        {"1.615",            "%5.2f",  1.615,     " 1.61"},
        {"1.865",            "%5.2f",  1.865,     " 1.86"},
        {"2.675",            "%5.2f",  2.675,     " 2.67"},
        // Exact binary ties go away from zero.
        {"tie 0.125",        "%5.2f",  0.125,     " 0.13"},
        {"tie 0.375",        "%5.2f",  0.375,     " 0.38"},
        {"tie minus 0.125",  "%5.2f",  -0.125,    "-0.13"},
        {"tie 0.25",         "%4.1f",  0.25,      " 0.3"},
        {"tie 0.5 to 1",     "%.0f",   0.5,       "1"},
        {"tie 2.5 to 3",     "%.0f",   2.5,       "3"},
        {"carry",            "%5.2f",  9.996,     "10.00"},
        {"minutes",          "%5.2f",  1.59994,   " 1.60"},
        {"negative zero",    "%5.2f",  -0.0,      "-0.00"},
        {"negative to zero", "%5.2f",  -0.001,    "-0.00"},
        {"default precision","%f",     1.0 / 3.0, "0.333333"},
        {"wider than width", "%4.1f",  100.0,     "100.0"},
        {"left",             "%-6.2fX", 1.5,      "1.50  X"},
        {"plus",             "%+.1f",  1.25,      "+1.3"},
        {"space",            "% .1f",  1.25,      " 1.3"},
        {"zeros",            "%06.2f", -1.5,      "-01.50"},
        {"alternate point",  "%#.0f",  3.0,       "3."},
        {"long",             "%lf",    2.0,       "2.000000"},
        {"huge",             "%.1f",   1e22,      "10000000000000000000000.0"},
        {"smallest",         "%.3f",   5e-324,    "0.000"},
        {"infinity",         "%5.2f",  inf,       "  Inf"},
        {"minus infinity",   "%5.2f",  -inf,      " -Inf"},
        {"infinity no zeros","%06.1f", inf,       "   Inf"},
        {"infinity left",    "%-5fX",  inf,       "Inf  X"},
        {"nan",              "%5.2f",  std::nan(""), "  NaN"},
        {"upper",            "%F",     inf,       "INF"},
        {"no conversion",    "--.--",  0.0,       "--.--"},
        {"percent",          "%.1f%%", 50.0,      "50.0%"},
        {"other conversion", "%d|%.1f", 1.0,      "%d|1.0"},
        {"star kept",        "%*f",    1.0,       "%*f"},
        {"cut at the end",   "%5",     1.0,       "%5"},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(format(c.format, c.v), c.expected) << c.name;
}

TEST(FixedFormat, ExtremesAreExact) {
    // The largest double has 309 whole digits. The two small ones lie below 1e-300, so 300 places
    // show only zeros, the second with its minus sign.
    EXPECT_EQ(format("%.0f", std::numeric_limits<double>::max()),
              reference(std::numeric_limits<double>::max(), 0, 0));
    EXPECT_EQ(format("%.300f", std::numeric_limits<double>::denorm_min()),
              reference(std::numeric_limits<double>::denorm_min(), 0, 300));
    EXPECT_EQ(format("%.300f", -std::numeric_limits<double>::min()),
              reference(-std::numeric_limits<double>::min(), 0, 300));
}

TEST(FixedFormat, PrecisionBeyondTheLimitIsTheLimit) {
    std::string got = format("%.5000f", 0.1);
    EXPECT_EQ(got, reference(0.1, 0, FIXED_FORMAT_MAX_PRECISION));
    // A width too large for an int must still end in a full buffer: 2047 characters and the
    // terminator.
    EXPECT_EQ(format("%99999999999999999999.1f", 1.0).size(), static_cast<size_t>(2047));
}

// Like format, but into the caller's buffer, because with capacity 0 nothing is written and there
// is no terminator for a string to end at.
void fill(char* buffer, int capacity, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    format_fixed(buffer, capacity, fmt, args);
    va_end(args);
}

TEST(FixedFormat, WritesWithinTheCapacity) {
    struct Case {
        int capacity;
        const char* expected; // the buffer of 8 bytes afterwards, '#' untouched
    };
    // Capacity includes the terminator: 3 leaves room for "12" and the zero byte, and 8 holds all
    // of "12.50" with two bytes untouched.
    const Case cases[] = {
        {0, "########"},
        {1, "\0#######"},
        {3, "12\0#####"},
        {8, "12.50\0##"},
    };
    for (const Case& c : cases) {
        char buffer[8];
        std::memset(buffer, '#', sizeof buffer);
        fill(buffer, c.capacity, "%.2f", 12.5);
        // Both strings are built with an explicit length, since the buffer holds a zero byte in
        // the middle and the bytes after it must be compared too.
        EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(c.expected, sizeof buffer))
            << "capacity " << c.capacity;
    }
}

} // namespace
