// The bounded text writes: nothing lands past the host's buffer, and
// floating texts are the same on every build.
#include "module/definition/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// A string element whose buffer is exactly its character count plus one,
// with guard bytes after it that must stay untouched.
struct Buffer {
    explicit Buffer(int chars) : bytes(static_cast<size_t>(chars) + 1 + 8, '#') {
        element.max_string_length = static_cast<UINT16>(chars);
        element.string            = bytes.data();
    }
    std::string text() const { return std::string(bytes.data()); }
    bool guard_intact() const {
        for (size_t i = static_cast<size_t>(element.max_string_length) + 1; i < bytes.size(); ++i)
            if (bytes[i] != '#') return false;
        return true;
    }
    ELEMENT_STRING element{};
    std::vector<char> bytes;
};

TEST(TextWrite, IntegerTextsAreCutAtTheBuffer) {
    struct Case {
        int chars;
        const char* format;
        int a, b, c, d;
        const char* expected;
    };
    // clang-format off
    const Case cases[] = {
        {6, "1%d%d.%d%d", 1, 8, 9, 5,     "118.95"},
        {6, "1%d%d.%d%d", 15, 15, 15, 15, "11515."},
        {7, "%4d KT",     101, 0, 0, 0,   " 101 KT"},
        {7, "%4d KT",     65535, 0, 0, 0, "65535 K"},
        {8, "%3d.%1d NM", -2147483647, -9, 0, 0, "-2147483"},
    };
    // clang-format on
    for (const Case& c : cases) {
        Buffer b(c.chars);
        text_format_int(&b.element, c.format, c.a, c.b, c.c, c.d);
        EXPECT_EQ(b.text(), c.expected) << c.format;
        EXPECT_TRUE(b.guard_intact()) << c.format;
    }
}

TEST(TextWrite, EmptyTextIsWritten) {
    Buffer b(8);
    b.bytes[0] = 'x';
    text_write_empty(&b.element);
    EXPECT_EQ(b.text(), "");
}

TEST(TextWrite, FloatingTextsAreCutAtTheBuffer) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        int chars;
        const char* format;
        double v;
        const char* expected;
    };
    // clang-format off
    const Case cases[] = {
        {"flow",            4, "%4.1f", 15.0,         "15.0"},
        {"leading blank",   4, "%4.1f", 5.0,          " 5.0"},
        {"five wide",       4, "%4.1f", 100.0,        "100."},
        {"huge",            4, "%4.1f", 1e300,        "1000"},
        {"nan",             5, "%5.2f", std::nan(""), "  NaN"},
        {"infinity",        5, "%5.2f", inf,          "  Inf"},
        {"minus infinity",  5, "%5.2f", -inf,         " -Inf"},
        {"negative zero",   5, "%5.2f", -0.0,         "-0.00"},
        // Exact halves round away from zero, as the Windows run time does.
        {"half up",         5, "%5.2f", 0.125,        " 0.13"},
        {"half tenths",     4, "%4.1f", 0.25,         " 0.3"},
        // A value just below a half stays below it.
        {"below half",      5, "%5.2f", 2.675,        " 2.67"},
        {"minutes",         5, "%5.2f", 1.59994,      " 1.60"},
    };
    // clang-format on
    for (const Case& c : cases) {
        Buffer b(c.chars);
        text_format_float(&b.element, c.format, c.v);
        EXPECT_EQ(b.text(), c.expected) << c.name;
        EXPECT_TRUE(b.guard_intact()) << c.name;
    }
}

// An element the host gave no buffer: every writer leaves the record as it
// was, byte for byte (a write through the missing buffer would crash).
TEST(TextWrite, NoBufferNoWrite) {
    struct Case {
        const char* name;
        void (*write)(ELEMENT_STRING*);
    };
    const Case cases[] = {
        {"integer", [](ELEMENT_STRING* e) { text_format_int(e, "%d", 1); }},
        {"floating", [](ELEMENT_STRING* e) { text_format_float(e, "%4.1f", 1.0); }},
        {"copy", [](ELEMENT_STRING* e) { text_copy(e, "TEXT"); }},
        {"empty", [](ELEMENT_STRING* e) { text_write_empty(e); }},
    };
    for (const Case& c : cases) {
        ELEMENT_STRING element{};
        element.max_string_length = 4;
        ELEMENT_STRING before;
        std::memcpy(&before, &element, sizeof element);
        c.write(&element);
        EXPECT_EQ(std::memcmp(&before, &element, sizeof element), 0) << c.name << " changed the element";
    }
}

} // namespace
