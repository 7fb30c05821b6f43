// The DIB reader and writer of tools/artgen/bmp.h. Decoding is checked on
// bitmaps assembled byte by byte here, so that reader and writer cannot agree
// on a shared mistake.

#include <functional>

#include <gtest/gtest.h>

#include "bmp.h"

namespace {

// Builds bitmap files in memory from a RawBmp description, decodes them and compares the pixels
// with values written out by hand. The byte writers emit little-endian fields, and assemble() puts
// headers, palette, gap and pixel rows in file order. Each decoding test changes a few fields of
// the description and reads pixels only after the decode has succeeded. The encoder tests run
// their output through the same decoder, so they rest on the decoding tests being right.
void put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(x & 0xFF);
    v.push_back((x >> 8) & 0xFF);
}

// Low half first: 0x00102030 becomes 30 20 10 00. That is also the blue, green, red, zero order of
// a palette entry, so colours written as 0x00RRGGBB need no conversion.
void put32(std::vector<uint8_t>& v, uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}

// The defaults describe an uncompressed 24-bit picture of one pixel, to which a test must add the
// pixel bytes. Nothing checks the fields against each other, so that contradictory files can be
// built as well.
struct RawBmp {
    int32_t width        = 1;
    int32_t height       = 1; // negative: top-down
    uint16_t bits        = 24;
    uint32_t compression = 0;
    uint32_t colors_used = 0;
    uint32_t header_size = 40;
    std::vector<uint32_t> palette; // 0x00RRGGBB
    std::vector<uint8_t> pixels;   // rows as stored, padding included
    bool file_header   = true;
    uint32_t extra_gap = 0; // bytes between palette and pixels, announced by bfOffBits
};

std::vector<uint8_t> assemble(const RawBmp& b) {
    std::vector<uint8_t> v;
    // Where the pixels start, counted from the start of the file. The defaults give 14 + 40 = 54.
    // The 14 does no harm without a file header, as the value is then not written.
    const uint32_t offset = 14 + b.header_size + static_cast<uint32_t>(b.palette.size()) * 4 + b.extra_gap;
    if (b.file_header) {
        v.push_back('B');
        v.push_back('M');
        put32(v, offset + static_cast<uint32_t>(b.pixels.size()));
        put32(v, 0);
        put32(v, offset);
    }
    put32(v, b.header_size);
    put32(v, static_cast<uint32_t>(b.width));
    // A negative height is stored in two's complement, so -2 becomes 0xFFFFFFFE.
    put32(v, static_cast<uint32_t>(b.height));
    put16(v, 1);
    put16(v, b.bits);
    put32(v, b.compression);
    put32(v, static_cast<uint32_t>(b.pixels.size()));
    put32(v, 0);
    put32(v, 0);
    put32(v, b.colors_used);
    put32(v, 0);
    // A header_size below 40 still writes all 40 bytes and only states the smaller size. The "core
    // header" case is thus recognisable by its size field alone.
    if (b.header_size > 40)
        v.resize(v.size() + (b.header_size - 40), 0); // later header versions: unread fields
    for (uint32_t c : b.palette)
        put32(v, c);
    // The filler is not zero, so a decoder that ignored the pixel offset would return 0xEE bytes
    // instead of the expected colour.
    v.resize(v.size() + b.extra_gap, 0xEE);
    v.insert(v.end(), b.pixels.begin(), b.pixels.end());
    return v;
}

bool decode(const std::vector<uint8_t>& bytes, bool file_header, Dib& out, std::string& error) {
    return dib_decode(bytes.data(), bytes.size(), file_header, out, error);
}

// Returns a vector so that a failed comparison prints all three channels.
std::vector<uint8_t> rgb_of(const Dib& d, int x, int y) {
    const uint8_t* p = d.pixel(x, y);
    return {p[0], p[1], p[2]};
}

using V = std::vector<uint8_t>;

TEST(DibDecode, BottomUp24BitRowsArePaddedAndReversed) {
    // 2 x 2: bottom row stored first, BGR order, 6 bytes of pixels + 2 of padding per row.
    RawBmp b;
    b.width  = 2;
    b.height = 2;
    b.pixels = {0x03, 0x02, 0x01, 0x06, 0x05, 0x04, 0xAA, 0xAA,  // bottom row
                0x13, 0x12, 0x11, 0x16, 0x15, 0x14, 0xAA, 0xAA}; // top row
    Dib d;
    std::string error;
    ASSERT_TRUE(decode(assemble(b), true, d, error)) << error;
    EXPECT_EQ(d.width, 2);
    EXPECT_EQ(d.height, 2);
    EXPECT_EQ(d.bits, 24);
    EXPECT_TRUE(d.bottom_up);
    // Row 0 is the top row, which is stored second: its bytes 13 12 11 come back as red 11, green
    // 12, blue 13. An AA in any result would mean that padding was read as pixels.
    EXPECT_EQ(rgb_of(d, 0, 0), (V{0x11, 0x12, 0x13}));
    EXPECT_EQ(rgb_of(d, 1, 0), (V{0x14, 0x15, 0x16}));
    EXPECT_EQ(rgb_of(d, 0, 1), (V{0x01, 0x02, 0x03}));
    EXPECT_EQ(rgb_of(d, 1, 1), (V{0x04, 0x05, 0x06}));
}

TEST(DibDecode, TopDownBitmapKeepsItsRowOrder) {
    RawBmp b;
    b.width  = 1;
    b.height = -2;
    b.pixels = {0x03, 0x02, 0x01, 0x00, 0x06, 0x05, 0x04, 0x00};
    Dib d;
    std::string error;
    ASSERT_TRUE(decode(assemble(b), true, d, error)) << error;
    // The sign goes into bottom_up and the height itself comes back positive.
    EXPECT_EQ(d.height, 2);
    EXPECT_FALSE(d.bottom_up);
    EXPECT_EQ(rgb_of(d, 0, 0), (V{0x01, 0x02, 0x03}));
    EXPECT_EQ(rgb_of(d, 0, 1), (V{0x04, 0x05, 0x06}));
}

TEST(DibDecode, PalettedDepthsUnpackTheirIndices) {
    const std::vector<uint32_t> palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    struct Case {
        uint16_t bits;
        int width;
        std::vector<uint8_t> row; // one row, padded to 4 bytes
        std::vector<int> indices;
    };
    // The leftmost pixel sits in the highest bits. 0xA5 is 10100101 and gives the first eight
    // 1-bit indices, then 0x40 gives 0 and 1. At 4 bits, 0x12 0x30 0x20 gives 1, 2, 3, 0, 2.
    const Case cases[] = {
        {1, 10, {0xA5, 0x40, 0, 0}, {1, 0, 1, 0, 0, 1, 0, 1, 0, 1}},
        {4, 5, {0x12, 0x30, 0x20, 0}, {1, 2, 3, 0, 2}},
        {8, 3, {3, 1, 2, 0}, {3, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("bits " + std::to_string(c.bits));
        RawBmp b;
        b.width   = c.width;
        b.height  = 1;
        b.bits    = c.bits;
        b.palette = palette;
        // One bit can address two colours only, and a larger palette is rejected, as a case
        // further down checks.
        if (c.bits == 1) b.palette.resize(2);
        b.colors_used = static_cast<uint32_t>(b.palette.size());
        b.pixels      = c.row;
        Dib d;
        std::string error;
        ASSERT_TRUE(decode(assemble(b), true, d, error)) << error;
        for (int x = 0; x < c.width; ++x) {
            const uint32_t want = palette[c.indices[x]];
            EXPECT_EQ(rgb_of(d, x, 0), (V{uint8_t(want >> 16), uint8_t(want >> 8), uint8_t(want)}))
                << "x " << x;
        }
    }
}

TEST(DibDecode, ZeroColoursUsedMeansAFullPalette) {
    RawBmp b;
    b.bits = 8;
    b.palette.assign(256, 0);
    b.palette[200] = 0x102030;
    // Read literally, 0 would leave no colours and put index 200 past the end of the palette.
    b.colors_used  = 0;
    b.pixels       = {200, 0, 0, 0};
    Dib d;
    std::string error;
    ASSERT_TRUE(decode(assemble(b), true, d, error)) << error;
    EXPECT_EQ(rgb_of(d, 0, 0), (V{0x10, 0x20, 0x30}));
}

TEST(DibDecode, ThirtyTwoBitPixelsIgnoreTheFourthByte) {
    RawBmp b;
    b.width  = 2;
    b.bits   = 32;
    // The fourth bytes differ, FF and 7F, and neither may affect the colour. Four-byte pixels need
    // no row padding.
    b.pixels = {0x03, 0x02, 0x01, 0xFF, 0x06, 0x05, 0x04, 0x7F};
    Dib d;
    std::string error;
    ASSERT_TRUE(decode(assemble(b), true, d, error)) << error;
    EXPECT_EQ(rgb_of(d, 1, 0), (V{0x04, 0x05, 0x06}));
}

TEST(DibDecode, ResourceFormWithoutFileHeaderMatchesTheFile) {
    RawBmp b;
    b.width       = 3;
    b.height      = 2;
    b.bits        = 8;
    b.palette     = {0x000000, 0x010101, 0xABCDEF};
    b.colors_used = 3;
    b.pixels      = {0, 1, 2, 0, 2, 1, 0, 0};
    Dib from_file, from_resource;
    std::string error;
    ASSERT_TRUE(decode(assemble(b), true, from_file, error)) << error;
    // Without the file header there is no stored pixel offset, so the start must be worked out: 40
    // header bytes plus 3 * 4 of palette gives 52.
    b.file_header = false;
    ASSERT_TRUE(decode(assemble(b), false, from_resource, error)) << error;
    EXPECT_EQ(from_file.rgb, from_resource.rgb);
    EXPECT_EQ(rgb_of(from_resource, 2, 1), (V{0xAB, 0xCD, 0xEF}));
}

TEST(DibDecode, LargerHeadersAndPixelOffsetsAreHonoured) {
    RawBmp b;
    // The pixels start at 14 + 124 + 8 = 146, which is found only if both the stated header size
    // and the gap are taken into account.
    b.header_size = 124; // BITMAPV5HEADER
    b.extra_gap   = 8;
    b.pixels      = {0x03, 0x02, 0x01, 0x00};
    Dib d;
    std::string error;
    ASSERT_TRUE(decode(assemble(b), true, d, error)) << error;
    EXPECT_EQ(rgb_of(d, 0, 0), (V{0x01, 0x02, 0x03}));
}

TEST(DibDecode, RejectsWhatItCannotRead) {
    // change edits the description before it is assembled, and damage edits the finished bytes.
    // Either may be null and is then skipped.
    struct Case {
        const char* name;
        std::function<void(RawBmp&)> change;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"compressed", [](RawBmp& b) { b.compression = 1; }, nullptr},
        {"16 bits", [](RawBmp& b) { b.bits = 16; }, nullptr},
        {"zero width", [](RawBmp& b) { b.width = 0; }, nullptr},
        {"zero height", [](RawBmp& b) { b.height = 0; }, nullptr},
        {"core header", [](RawBmp& b) { b.header_size = 12; }, nullptr},
        {"index past palette",
         [](RawBmp& b) {
             b.bits        = 8;
             b.palette     = {0, 0};
             b.colors_used = 2;
             b.pixels      = {5, 0, 0, 0};
         },
         nullptr},
        {"palette larger than depth",
         [](RawBmp& b) {
             b.bits = 1;
             b.palette.assign(3, 0);
             b.colors_used = 3;
         },
         nullptr},
        {"no signature", nullptr, [](std::vector<uint8_t>& v) { v[0] = 'X'; }},
        {"truncated pixels", nullptr, [](std::vector<uint8_t>& v) { v.pop_back(); }},
        {"truncated header", nullptr, [](std::vector<uint8_t>& v) { v.resize(30); }},
        {"empty", nullptr, [](std::vector<uint8_t>& v) { v.clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawBmp b;
        // Unchanged, this is a complete file of 58 bytes, so a rejection comes from the case's own
        // edit. Dropping the last byte removes mere padding and must still fail; cutting to 30
        // leaves 16 of the 40 info header bytes.
        b.pixels = {0, 0, 0, 0};
        if (c.change) c.change(b);
        std::vector<uint8_t> bytes = assemble(b);
        if (c.damage) c.damage(bytes);
        Dib d;
        std::string error;
        EXPECT_FALSE(decode(bytes, true, d, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(DibEncode, IndexedRoundTripsAtEveryRowPadding) {
    const std::vector<DibColor> palette = {{0, 0, 0}, {1, 1, 1}, {200, 100, 50}, {7, 8, 9}};
    // Widths 1 to 5 need 3, 2, 1, 0 and 3 bytes of padding, which covers every possible remainder.
    for (int width = 1; width <= 5; ++width) {
        SCOPED_TRACE("width " + std::to_string(width));
        const int height = 3;
        std::vector<uint8_t> indices(static_cast<size_t>(width) * height);
        // Gives 1, 0, 3, 2 and repeats, so all four colours appear and neighbours differ.
        for (size_t i = 0; i < indices.size(); ++i)
            indices[i] = static_cast<uint8_t>((i * 7 + 1) % palette.size());
        // Width 5 makes rows of 8 bytes, so the file has 54 + 16 + 24 = 94.
        const std::vector<uint8_t> bytes = dib_encode_indexed(width, height, palette, indices);
        // 14 + 40 header bytes, the palette, then rows padded to four bytes.
        ASSERT_EQ(bytes.size(), 54 + palette.size() * 4 + ((width + 3) / 4 * 4) * height);
        Dib d;
        std::string error;
        ASSERT_TRUE(decode(bytes, true, d, error)) << error;
        EXPECT_EQ(d.bits, 8);
        EXPECT_TRUE(d.bottom_up);
        EXPECT_EQ(d.colors_used, palette.size());
        // The indices are given top row first although the file is stored bottom-up, so this also
        // checks that the encoder reverses the rows.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const DibColor& c = palette[indices[static_cast<size_t>(y) * width + x]];
                EXPECT_EQ(rgb_of(d, x, y), (V{c.r, c.g, c.b})) << x << "," << y;
            }
    }
}

TEST(DibEncode, TrueColourRoundTripsAtEveryRowPadding) {
    for (int width = 1; width <= 5; ++width) {
        SCOPED_TRACE("width " + std::to_string(width));
        const int height = 2;
        std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
        // Wraps at 256: byte 6 is 227 and byte 7 is 8. No value repeats within the 30 bytes of the
        // widest picture, so swapped rows or channels would show.
        for (size_t i = 0; i < rgb.size(); ++i)
            rgb[i] = static_cast<uint8_t>(i * 37 + 5);
        const std::vector<uint8_t> bytes = dib_encode_rgb24(width, height, rgb);
        ASSERT_EQ(bytes.size(), 54 + ((width * 3 + 3) / 4 * 4) * height);
        Dib d;
        std::string error;
        ASSERT_TRUE(decode(bytes, true, d, error)) << error;
        EXPECT_EQ(d.bits, 24);
        EXPECT_TRUE(d.bottom_up);
        EXPECT_EQ(d.rgb, rgb);
    }
}

} // namespace
