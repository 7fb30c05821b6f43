/*
 * Draws small made-up scenes with the sim renderer and compares the resulting pixels with values
 * worked out by hand. Each scene is a list of draw items plus an in-memory store of bitmaps; the
 * first item is the face, which sets the canvas size, so it leads nearly every list. Most tests go
 * through one helper that renders twice, directly and from converted bitmap copies, and then probe
 * single pixels or measure the inked area. Error tests call the renderer directly because they
 * expect it to fail. The last tests cover pasting images together and writing PNG files, both
 * singly and through a writer with worker threads.
 */
#include "sim/render/render.h"
#include "sim/render/frame_writer.h"
#include "sim/render/png.h"
#include "sim/render/pixels.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>

using sim::DrawItem;
using sim::Image;
using testing::HasSubstr;

namespace {

// Alpha defaults to 255, so comparing against a three-value colour also checks that the rendered
// pixel is opaque.
struct Px {
    int r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Px& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Px. Without it a failed comparison would print raw bytes instead of the channels.
void PrintTo(const Px& p, std::ostream* os) {
    *os << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
}

// Rows are tightly packed at four bytes a pixel, top row first. In a 7-wide image pixel (6, 2)
// starts at byte (2 * 7 + 6) * 4 = 80. There is no bounds check, so x and y must lie inside the
// image.
Px at(const Image& image, int x, int y) {
    const uint8_t* p = &image.rgba[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

class MemoryBitmaps : public sim::BitmapSource {
  public:
    // Returns nullptr for an id that was not added; the tests for missing bitmaps depend on that.
    // Returned pointers stay valid while more bitmaps are added, because a std::map does not move
    // its elements.
    const sim::Bitmap* bitmap(int id) override {
        auto it = bitmaps_.find(id);
        return it == bitmaps_.end() ? nullptr : &it->second;
    }
    // Adding an id a second time replaces its size and pixels, which one drum test uses to swap
    // the mask. The returned reference lets a test paint single pixels or damage the buffer
    // afterwards.
    sim::Bitmap& add(int id, int w, int h, Px fill) {
        sim::Bitmap& b = bitmaps_[id];
        b.width        = w;
        b.height       = h;
        // Negative sizes count as zero here, since converting them to size_t would give a huge
        // number. A 3 by 1 bitmap gets 9 bytes.
        b.rgb.assign(size_t(w > 0 ? w : 0) * size_t(h > 0 ? h : 0) * 3, 0);
        for (size_t i = 0; i < b.rgb.size(); i += 3) {
            b.rgb[i]     = uint8_t(fill.r);
            b.rgb[i + 1] = uint8_t(fill.g);
            b.rgb[i + 2] = uint8_t(fill.b);
        }
        return b;
    }
    // Bitmaps hold three bytes a pixel with no row padding, unlike the four of a rendered image.
    // Channels are cut to eight bits and the position is not checked.
    static void set(sim::Bitmap& b, int x, int y, Px c) {
        uint8_t* p = &b.rgb[(size_t(y) * size_t(b.width) + size_t(x)) * 3];
        p[0]       = uint8_t(c.r);
        p[1]       = uint8_t(c.g);
        p[2]       = uint8_t(c.b);
    }

  private:
    std::map<int, sim::Bitmap> bitmaps_;
};

constexpr int kFace       = 1;
const Px kFaceColour      = {50, 60, 70};
const Px kBlack           = {0, 0, 0};
constexpr uint32_t kRed   = 0x0000FF; // 0x00BBGGRR
constexpr uint32_t kGreen = 0x00FF00;

// Meant to come first in a list: the renderer takes the canvas size from the first item's bitmap.
DrawItem face_item() {
    DrawItem face;
    face.kind      = DrawItem::Kind::StaticImage;
    face.bitmap_id = kFace;
    return face;
}

DrawItem image_item(int id, int x, int y, uint32_t flags = 0) {
    DrawItem item;
    item.kind      = DrawItem::Kind::StaticImage;
    item.bitmap_id = id;
    item.x         = x;
    item.y         = y;
    item.flags     = flags;
    return item;
}

// Foreground and highlight share no channel, so ink_runs can tell them apart. The background has
// three different channel values, so swapped red and blue would show up. Bit 0x1 in flags leaves
// the background out.
DrawItem string_item(const std::string& text, int x, int y, int w, int h, uint32_t flags = 0) {
    DrawItem item;
    item.kind        = DrawItem::Kind::String;
    item.text        = text;
    item.x           = x;
    item.y           = y;
    item.box_w       = w;
    item.box_h       = h;
    item.fg          = kRed;
    item.bg          = 0x102030; // R 0x30, G 0x20, B 0x10
    item.highlight   = kGreen;
    item.font_height = 37;
    item.flags       = flags;
    return item;
}

// Draws the items from the bitmaps as they are, and again from their converted
// copies, which must give the same pixels.
Image render(const std::vector<DrawItem>& items, sim::BitmapSource& bitmaps,
             sim::RenderOptions options = {}) {
    Image out, copied;
    // The checks below are EXPECT and not ASSERT because ASSERT can only be used in functions
    // returning void.
    std::string error;
    EXPECT_TRUE(sim::render_items(items, bitmaps, options, out, error)) << error;
    // Made anew for each call, so conversions never carry over from one test scene to another,
    // where the same id may stand for different pixels. It outlives the second draw, which is the
    // only one using the pointer.
    sim::BitmapCopies copies;
    options.copies = &copies;
    // The caller's list must hold only what the first draw reported, not a second round of
    // entries. The options were taken by value, so the caller's own copy keeps its pointer.
    options.unfit  = nullptr;
    EXPECT_TRUE(sim::render_items(items, bitmaps, options, copied, error)) << error;
    EXPECT_EQ(copied.rgba, out.rgba) << "drawn from converted copies";
    return out;
}

// Reduces a rendered line of text to one letter per run of inked columns: R for ink
// in the foreground (red), G for the highlight (green), ? for a run mixing both.
std::string ink_runs(const Image& image) {
    std::string runs;
    char current = 0;
    for (int x = 0; x < image.width; ++x) {
        bool red = false, green = false;
        for (int y = 0; y < image.height; ++y) {
            Px p = at(image, x, y);
            // Any trace of a channel counts as ink, including soft glyph edges, so the scene needs
            // a black face and a black or absent text background.
            red |= p.r > 0;
            green |= p.g > 0;
        }
        char column = red && green ? '?' : red ? 'R' : green ? 'G' : 0;
        // A letter is added only when a run starts, after a blank column or at the left edge.
        // Columns R, R, blank, G give "RG".
        if (column && !current) runs += column;
        // Two colours touching without a blank column between them spoil the run: columns R, G
        // give "?" rather than "RG".
        if (column && current && column != current) runs.back() = '?';
        current = column;
    }
    return runs;
}

// Bounds are inclusive, so a width is x1 - x0 + 1. The starting values make the first inked pixel
// set all four, and x1 stays -1 when nothing was drawn, which several tests use as the sign of an
// empty drawing.
struct Ink {
    int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1, max_red = 0;
};

Ink ink_of(const Image& image, Px background) {
    Ink ink;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            Px p = at(image, x, y);
            // The comparison is exact and includes alpha, so a pixel that is only slightly blended
            // already counts as ink.
            if (p == background) continue;
            ink.x0      = std::min(ink.x0, x);
            ink.y0      = std::min(ink.y0, y);
            ink.x1      = std::max(ink.x1, x);
            ink.y1      = std::max(ink.y1, y);
            ink.max_red = std::max(ink.max_red, p.r);
        }
    return ink;
}

std::vector<uint8_t> read_file(const std::string& path) {
    // A file that cannot be opened gives an empty vector, not an error. Callers that need the
    // content have to check its size.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// ---------------------------------------------------------------------------
// Images and transparency

TEST(RenderImage, CanvasTakesTheFaceSizeAndIsOpaque) {
    MemoryBitmaps bitmaps;
    bitmaps.add(kFace, 7, 3, kFaceColour);
    Image out = render({face_item()}, bitmaps);
    ASSERT_EQ(out.width, 7);
    ASSERT_EQ(out.height, 3);
    // The far corner proves that the whole 7 by 3 canvas was filled, and the default alpha in
    // kFaceColour checks the opacity.
    EXPECT_EQ(at(out, 6, 2), kFaceColour);
}

TEST(RenderImage, TransparencySkipsOnlyPureBlack) {
    struct Case {
        uint32_t flags;
        Px black_pixel_becomes;
    };
    // Only bit 0x1 decides whether black is skipped. Bit 0x2 has no effect, either alone or
    // together with 0x1.
    const Case cases[] = {
        {0x0, kBlack},      // opaque: black is drawn
        {0x1, kFaceColour}, // transparency: black shows the face
        {0x3, kFaceColour}, // erase changes nothing
        {0x2, kBlack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        MemoryBitmaps bitmaps;
        bitmaps.add(kFace, 6, 4, kFaceColour);
        sim::Bitmap& sprite = bitmaps.add(2, 3, 1, {9, 9, 9});
        MemoryBitmaps::set(sprite, 0, 0, kBlack);
        MemoryBitmaps::set(sprite, 1, 0, {1, 1, 1}); // nearly black still draws
        Image out = render({face_item(), image_item(2, 2, 1, c.flags)}, bitmaps);
        EXPECT_EQ(at(out, 2, 1), c.black_pixel_becomes);
        EXPECT_EQ(at(out, 3, 1), (Px{1, 1, 1}));
        EXPECT_EQ(at(out, 4, 1), (Px{9, 9, 9}));
        // The sprite covers x 2 to 4 on row 1, so this pixel and the next lie just left of it and
        // just below it.
        EXPECT_EQ(at(out, 1, 1), kFaceColour);
        EXPECT_EQ(at(out, 2, 2), kFaceColour);
    }
}

TEST(RenderImage, LaterItemsDrawOverEarlierOnes) {
    MemoryBitmaps bitmaps;
    bitmaps.add(kFace, 4, 4, kFaceColour);
    bitmaps.add(2, 2, 2, {100, 0, 0});
    bitmaps.add(3, 2, 2, {0, 100, 0});
    // The two squares overlap only at (1, 1), where the later one has to win. Swapping the two
    // items would turn that pixel red.
    Image out = render({face_item(), image_item(2, 0, 0), image_item(3, 1, 1)}, bitmaps);
    EXPECT_EQ(at(out, 0, 0), (Px{100, 0, 0}));
    EXPECT_EQ(at(out, 1, 1), (Px{0, 100, 0}));
    EXPECT_EQ(at(out, 2, 2), (Px{0, 100, 0}));
}

TEST(RenderImage, HiddenItemsAreNotDrawn) {
    MemoryBitmaps bitmaps;
    bitmaps.add(kFace, 4, 4, kFaceColour);
    bitmaps.add(2, 2, 2, {100, 0, 0});
    // With this flag bit clear, the same item would put red on (0, 0), so seeing the face there
    // shows that the bit hides it.
    Image out = render({face_item(), image_item(2, 0, 0, 0x40000000u)}, bitmaps);
    EXPECT_EQ(at(out, 0, 0), kFaceColour);
}

// ---------------------------------------------------------------------------
// Drums

// A 3-wide strip of ten 2-high cells, cell v filled with red 10 * (v + 1), and a mask
// of one cell with its top-right pixel black and its bottom-left one only faintly blue.
void add_drum(MemoryBitmaps& bitmaps, int strip) {
    sim::Bitmap& s = bitmaps.add(strip, 3, 20, kBlack);
    // Integer division gives two rows to each cell: rows 14 and 15 both belong to cell 7 and get
    // red 10 * 8 = 80. A test can therefore read the cell number off the red channel.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 3; ++x)
            MemoryBitmaps::set(s, x, y, {10 * (y / 2 + 1), 5, 5});
    // A drum names only its strip; the mask is looked up under the next id. That is why a strip
    // added alone as 310 makes the renderer complain about 311.
    sim::Bitmap& mask = bitmaps.add(strip + 1, 3, 2, {1, 1, 1});
    MemoryBitmaps::set(mask, 2, 0, kBlack);
    MemoryBitmaps::set(mask, 0, 1, {0, 0, 1});
}

DrawItem drum_item(int strip, int x, int y, double value, uint32_t flags = 0) {
    DrawItem item;
    item.kind      = DrawItem::Kind::Drum;
    item.bitmap_id = strip;
    item.x         = x;
    item.y         = y;
    item.value     = value;
    item.flags     = flags;
    return item;
}

TEST(RenderDrum, ShowsTheCellOfTheRoundedClampedValueThroughTheMask) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        int cell;
    };
    // Values round to the nearest cell and are then held to 0 to 9: 4.6 shows cell 5 with red 60,
    // and 12.7 shows cell 9. The 8.5 case needs halves to go up, since rounding to even would give
    // 8. Infinities go to the end cells and NaN to cell 0.
    const Case cases[] = {
        {0.0, 0},  {9.0, 9},  {4.4, 4},  {4.6, 5}, {8.5, 9},  {-0.4, 0},
        {-3.0, 0}, {10.0, 9}, {12.7, 9}, {inf, 9}, {-inf, 0}, {std::nan(""), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        MemoryBitmaps bitmaps;
        bitmaps.add(kFace, 8, 8, kFaceColour);
        add_drum(bitmaps, 305);
        Image out      = render({face_item(), drum_item(305, 2, 3, c.value)}, bitmaps);
        // The cell lands on x 2 to 4 and y 3 to 4, so the black mask pixel (2, 0) falls on (4, 3)
        // and the faintly blue one (0, 1) on (2, 4).
        const Px shown = {10 * (c.cell + 1), 5, 5};
        EXPECT_EQ(at(out, 2, 3), shown);
        EXPECT_EQ(at(out, 3, 4), shown);
        EXPECT_EQ(at(out, 4, 3), kFaceColour) << "black mask pixel";
        EXPECT_EQ(at(out, 4, 4), shown);
        EXPECT_EQ(at(out, 2, 4), shown) << "any non-black mask pixel lets the strip through";
        EXPECT_EQ(at(out, 2, 5), kFaceColour) << "only one cell high";
        EXPECT_EQ(at(out, 5, 3), kFaceColour);
    }
}

TEST(RenderDrum, TransparencyAppliesToTheStrip) {
    for (uint32_t flags : {0u, 1u}) {
        SCOPED_TRACE(flags);
        MemoryBitmaps bitmaps;
        bitmaps.add(kFace, 8, 8, kFaceColour);
        add_drum(bitmaps, 305);
        // The store hands out pointers to const, but the bitmap behind them is not const, so
        // writing through the cast is well defined. Row 14 is the first row of cell 7.
        MemoryBitmaps::set(*const_cast<sim::Bitmap*>(bitmaps.bitmap(305)), 0, 14, kBlack); // cell 7
        Image out = render({face_item(), drum_item(305, 0, 0, 7.0, flags)}, bitmaps);
        // The mask lets this pixel through in both rounds, so the result depends only on the flag:
        // black is drawn without it and skipped with it.
        EXPECT_EQ(at(out, 0, 0), flags ? kFaceColour : kBlack);
        EXPECT_EQ(at(out, 1, 0), (Px{80, 5, 5}));
    }
}

TEST(RenderDrum, MaskNarrowerOrShorterThanTheCellLimitsWhatShows) {
    MemoryBitmaps bitmaps;
    bitmaps.add(kFace, 8, 8, kFaceColour);
    add_drum(bitmaps, 305);
    // Replaces the 3 by 2 mask that add_drum stored under this id. One mask pixel is left, so only
    // one pixel of the cell may show.
    bitmaps.add(306, 1, 1, {1, 1, 1});
    Image out = render({face_item(), drum_item(305, 0, 0, 0.0)}, bitmaps);
    EXPECT_EQ(at(out, 0, 0), (Px{10, 5, 5}));
    EXPECT_EQ(at(out, 1, 0), kFaceColour);
    EXPECT_EQ(at(out, 0, 1), kFaceColour);
}

// ---------------------------------------------------------------------------
// Icons

TEST(RenderIcon, DrawsThePictureAtTheOffsetFromTheFirstId) {
    struct Case {
        int picture;
        Px shown;
    };
    // The offset is added to the first id, so picture 2 shows bitmap 322. A picture of -1 draws
    // nothing, and the render still succeeds.
    const Case cases[] = {{0, {100, 0, 0}}, {1, {0, 100, 0}}, {2, {0, 0, 100}}, {-1, kFaceColour}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        MemoryBitmaps bitmaps;
        bitmaps.add(kFace, 5, 5, kFaceColour);
        bitmaps.add(320, 2, 2, {100, 0, 0});
        bitmaps.add(321, 2, 2, {0, 100, 0});
        bitmaps.add(322, 2, 2, {0, 0, 100});
        DrawItem icon = image_item(320, 1, 2);
        icon.kind     = DrawItem::Kind::Icon;
        icon.picture  = c.picture;
        Image out     = render({face_item(), icon}, bitmaps);
        EXPECT_EQ(at(out, 1, 2), c.shown);
        EXPECT_EQ(at(out, 2, 3), c.shown);
        EXPECT_EQ(at(out, 3, 2), kFaceColour);
    }
}

// ---------------------------------------------------------------------------
// Strings

TEST(RenderString, BackgroundFillsTheBoxUnlessTransparent) {
    for (uint32_t flags : {0u, 1u}) {
        SCOPED_TRACE(flags);
        MemoryBitmaps bitmaps;
        bitmaps.add(kFace, 60, 50, kFaceColour);
        // Empty text leaves only the background to look at. The box spans x 5 to 44 and y 6 to 35,
        // so the checks below sit on its first and last pixels and just past its edges.
        Image out       = render({face_item(), string_item("", 5, 6, 40, 30, flags)}, bitmaps);
        const Px inside = flags ? kFaceColour : Px{0x30, 0x20, 0x10};
        EXPECT_EQ(at(out, 5, 6), inside);
        EXPECT_EQ(at(out, 44, 35), inside);
        EXPECT_EQ(at(out, 45, 35), kFaceColour);
        EXPECT_EQ(at(out, 44, 36), kFaceColour);
        EXPECT_EQ(at(out, 4, 6), kFaceColour);
    }
}

TEST(RenderString, TransparentTextBlendsOntoWhatIsBeneath) {
    MemoryBitmaps bitmaps;
    bitmaps.add(kFace, 60, 50, {0, 0, 200});
    Image out = render({face_item(), string_item("8", 0, 0, 60, 50, 0x1)}, bitmaps);
    // Glyph pixels are red over the blue face: full coverage is pure red, edges mix.
    bool solid = false, mixed = false;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            Px p = at(out, x, y);
            // With coverage t the red is 255t and the blue 200(1 - t), so the two fractions add up
            // to 1. Half coverage gives about red 128 and blue 100, a sum of 1.002; the tolerance
            // leaves room for rounding.
            EXPECT_NEAR(p.r / 255.0 + p.b / 200.0, 1.0, 0.02) << x << "," << y;
            EXPECT_EQ(p.g, 0);
            solid |= p == Px{255, 0, 0};
            mixed |= p.r > 0 && p.b > 0;
        }
    // A canvas with no text at all would also pass the sum check, with red 0 and blue 200. These
    // two flags make sure that a glyph with soft edges was really drawn.
    EXPECT_TRUE(solid);
    EXPECT_TRUE(mixed);
}

TEST(RenderString, HighlightedRangesTakeTheHighlightColour) {
    struct Case {
        std::string text;
        std::vector<std::pair<int, int>> ranges;
        std::string runs;
    };
    // Ranges are inclusive at both ends and count characters of the text, clipped to its length.
    // In "8@8" the second digit is index 2 although nothing is drawn for index 1, hence "RG". The
    // last text is split into two literals because a hex escape would otherwise swallow the digits
    // after it.
    const Case cases[] = {
        {"888", {}, "RRR"},
        {"888", {{1, 1}}, "RGR"},
        {"888", {{0, 1}}, "GGR"},
        {"888", {{0, 0}, {2, 2}}, "GRG"},
        {"888", {{-4, 10}}, "GGG"},
        {"888", {{2, 1}}, "RRR"}, // empty range
        {"888", {{3, 9}}, "RRR"}, // past the end
        {"8@8", {{2, 2}}, "RG"},  // a missing character keeps its index
        {"8\xff"
         "88",
         {{1, 2}},
         "RGR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " " + c.runs);
        MemoryBitmaps bitmaps;
        bitmaps.add(kFace, 140, 50, kBlack);
        DrawItem text    = string_item(c.text, 0, 0, 140, 50);
        // The default background has red and green in it, which ink_runs would take for ink in
        // every column.
        text.bg          = 0;
        text.highlighted = c.ranges;
        EXPECT_EQ(ink_runs(render({face_item(), text}, bitmaps)), c.runs);
    }
}

TEST(RenderString, MissingCharactersTakeNoRoom) {
    MemoryBitmaps bitmaps;
    bitmaps.add(kFace, 140, 50, kBlack);
    DrawItem plain = string_item("88", 0, 0, 140, 50);
    DrawItem holes = string_item("8~@8\x01", 0, 0, 140, 50);
    plain.bg = holes.bg = 0;
    // Comparing whole buffers also covers the centring: if a missing character added any width,
    // the digits would shift and the images would differ.
    EXPECT_EQ(render({face_item(), plain}, bitmaps).rgba, render({face_item(), holes}, bitmaps).rgba);
}

TEST(RenderString, TextIsCentredInTheBox) {
    MemoryBitmaps bitmaps;
    bitmaps.add(kFace, 200, 120, kFaceColour);
    // '8' fills its whole digit cell apart from the side bearings, and the font's
    // digits stand on the baseline and reach the full pixel height.
    Image out = render({face_item(), string_item("8", 30, 20, 100, 80, 0x1)}, bitmaps);
    Ink ink   = ink_of(out, kFaceColour);
    // The box centre is at (80, 60). The ink's middle may be a little off because side bearings
    // and soft edges are not symmetrical.
    double cx = (ink.x0 + ink.x1) / 2.0, cy = (ink.y0 + ink.y1) / 2.0;
    EXPECT_NEAR(cx, 30 + 100 / 2.0, 2.0);
    EXPECT_NEAR(cy, 20 + 80 / 2.0, 1.5);
    EXPECT_NEAR(ink.y1 - ink.y0 + 1, 37, 1);
}

TEST(RenderString, GlyphsStayInsideTheirBox) {
    MemoryBitmaps bitmaps;
    bitmaps.add(kFace, 200, 100, kFaceColour);
    // A box narrower and lower than the text.
    Image out = render({face_item(), string_item("88888", 50, 40, 40, 20, 0x1)}, bitmaps);
    Ink ink   = ink_of(out, kFaceColour);
    // Without ink the four bounds below would all hold by themselves, with x0 at INT_MAX and x1 at
    // -1, so an empty drawing has to be ruled out first.
    ASSERT_GE(ink.x1, 0);
    EXPECT_GE(ink.x0, 50);
    // The last column of the box is 50 + 40 - 1 = 89, and its last row is 40 + 20 - 1 = 59.
    EXPECT_LE(ink.x1, 89);
    EXPECT_GE(ink.y0, 40);
    EXPECT_LE(ink.y1, 59);
}

// The first run of inked columns at or right of x: its first and last column.
std::pair<int, int> first_run(const Image& image, int x, Px background) {
    auto inked = [&](int cx) {
        for (int y = 0; y < image.height; ++y)
            if (!(at(image, cx, y) == background)) return true;
        return false;
    };
    while (x < image.width && !inked(x))
        ++x;
    int start = x;
    while (x < image.width && inked(x))
        ++x;
    // When no inked column is found, start equals the image width and the pair is {width, width -
    // 1}, a run of length zero.
    return {start, x - 1};
}

TEST(RenderString, TextWiderThanItsBoxIsCutAndMarkedNotNarrowed) {
    const Px magenta = {255, 0, 255};
    constexpr int kX = 20, kY = 10, kW = 126, kH = 37;
    MemoryBitmaps bitmaps;
    bitmaps.add(kFace, 300, 60, kBlack);
    // Measures one digit drawn alone in the same box. The cut texts are compared with this width,
    // so the test needs no font metrics.
    auto run = first_run(render({face_item(), string_item("8", kX, kY, kW, kH, 0x1)}, bitmaps), 0, kBlack);
    const int digit = run.second - run.first + 1;
    struct Case {
        const char* name;
        const char* text;
        bool fits;
    };
    const Case cases[] = {
        {"fits", "8888", true},
        {"one digit too many", "88888888", false},
        {"far too long", "888888888888888888888888", false},
    };
    for (bool night : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (night ? " by night" : ""));
            DrawItem text = string_item(c.text, kX, kY, kW, kH, 0x1);
            // This is the text the renderer puts in the unfit list to tell which item did not fit.
            text.source   = "Gauge element 1.2";
            std::vector<std::string> unfit;
            sim::RenderOptions options;
            options.night = night;
            options.unfit = &unfit;
            Image out     = render({face_item(), text}, bitmaps, options);
            int marked    = 0;
            // Red text on a black face never contains blue, so each magenta pixel must come from
            // the mark. At night the mark has to keep its full colour to be counted.
            for (int y = 0; y < out.height; ++y)
                for (int x = 0; x < out.width; ++x)
                    marked += at(out, x, y) == magenta;
            if (c.fits) {
                EXPECT_TRUE(unfit.empty());
                EXPECT_EQ(marked, 0);
                continue;
            }
            // One entry for each cut item. The helper draws twice but passes the list only to the
            // first draw.
            EXPECT_EQ(unfit, std::vector<std::string>{"Gauge element 1.2"});
            EXPECT_EQ(marked, 2 * kH) << "a band two pixels wide down the box's right edge, and nothing else";
            for (int y = kY; y < kY + kH; ++y)
                EXPECT_EQ(at(out, kX + kW - 1, y), magenta) << y;
            // The box ends at column 20 + 126 - 1 = 145, and the mark's outer column lies exactly
            // there.
            EXPECT_EQ(ink_of(out, kBlack).x1, kX + kW - 1) << "nothing right of the box";
            auto first = first_run(out, 0, kBlack);
            // Half a digit of slack allows for the side bearing. If cut text were centred like
            // fitting text, its first visible digit could be sliced by the box edge.
            EXPECT_LT(first.first, kX + digit / 2) << "starts at the box's left edge";
            EXPECT_EQ(first.second - first.first + 1, digit) << "drawn at full width, not narrowed";
        }
    }
}

TEST(RenderString, LettersComeFromTheLetterFace) {
    MemoryBitmaps bitmaps;
    bitmaps.add(kFace, 200, 50, kBlack);
    // Both faces give every character the same advance, so the digit lies left
    // of the box's centre and the letter right of it in each drawing.
    const std::vector<DrawItem> items = {face_item(), string_item("8K", 0, 0, 200, 50, 0x1)};
    sim::RenderOptions digits, letters, mixed;
    digits.font_path       = sim::default_font_path();
    letters.font_path      = sim::default_letter_font_path();
    mixed.font_path        = sim::default_font_path();
    mixed.letter_font_path = sim::default_letter_font_path();
    Image d = render(items, bitmaps, digits), l = render(items, bitmaps, letters),
          m   = render(items, bitmaps, mixed);
    // Copies the left or right 100 columns row by row. The 200 and 100 are tied to the face width
    // set above and must change with it.
    auto half = [](const Image& image, bool right) {
        std::vector<uint8_t> pixels;
        for (int y = 0; y < image.height; ++y)
            for (int x = right ? 100 : 0; x < (right ? 200 : 100); ++x) {
                const uint8_t* p = &image.rgba[(size_t(y) * 200 + size_t(x)) * 4];
                pixels.insert(pixels.end(), p, p + 4);
            }
        return pixels;
    };
    // If both faces drew K the same, the comparisons below could not tell which face the letter
    // came from.
    ASSERT_NE(half(d, true), half(l, true)) << "the two faces draw K alike";
    EXPECT_EQ(half(m, false), half(d, false)) << "the digit from the digit face";
    EXPECT_EQ(half(m, true), half(l, true)) << "the letter from the letter face";
}

TEST(RenderString, FontHeightsWithNothingToDrawAreHarmless) {
    // Zero, negative and enormous heights must still let the render succeed and fill the
    // background, with no glyph drawn.
    for (int height : {0, -5, INT_MAX}) {
        SCOPED_TRACE(height);
        MemoryBitmaps bitmaps;
        bitmaps.add(kFace, 30, 30, kFaceColour);
        DrawItem text    = string_item("88", 0, 0, 30, 30);
        text.font_height = height;
        Image out        = render({face_item(), text}, bitmaps);
        // The box covers the whole canvas, so any pixel differing from the string's background
        // would be glyph ink or uncovered face.
        EXPECT_EQ(ink_of(out, {0x30, 0x20, 0x10}).x1, -1) << "background only";
    }
}

// ---------------------------------------------------------------------------
// Day and night

TEST(RenderNight, DimsEverythingButBrightItems) {
    MemoryBitmaps bitmaps;
    bitmaps.add(kFace, 200, 120, {200, 100, 50});
    bitmaps.add(2, 2, 2, {255, 255, 255});
    sim::RenderOptions night;
    night.night                       = true;
    // Bit 0x4 marks a bright item. The sprite and the string each appear once without it and once
    // with it, so one drawing shows both outcomes side by side.
    const std::vector<DrawItem> items = {
        face_item(),
        image_item(2, 0, 0),
        image_item(2, 2, 0, 0x4 | 0x1),
        string_item("8", 0, 10, 60, 50),
        string_item("8", 100, 10, 60, 50, 0x4),
    };
    Image day  = render(items, bitmaps);
    Image dark = render(items, bitmaps, night);

    EXPECT_EQ(at(day, 190, 110), (Px{200, 100, 50}));
    // Night keeps 30 percent of each channel, rounded to nearest: 200 becomes 60, and 255 becomes
    // 76.5 and then 77. The string background of 48, 32, 16 becomes 14, 10, 5.
    EXPECT_EQ(at(dark, 190, 110), (Px{60, 30, 15}));
    EXPECT_EQ(at(dark, 0, 0), (Px{77, 77, 77}));
    EXPECT_EQ(at(dark, 2, 0), (Px{255, 255, 255}));
    EXPECT_EQ(at(dark, 1, 10), (Px{14, 10, 5})) << "unlit string background";
    EXPECT_EQ(at(dark, 101, 10), (Px{0x30, 0x20, 0x10})) << "bright string background";

    // Scans exactly one string's 60 by 50 box. The glyph's solid pixels hold the highest red
    // there, since the background has only 48 by day, so the maximum is the text colour after any
    // dimming.
    auto text_ink = [](const Image& image, int x0) {
        int max_red = 0;
        for (int y = 10; y < 60; ++y)
            for (int x = x0; x < x0 + 60; ++x)
                max_red = std::max(max_red, at(image, x, y).r);
        return max_red;
    };
    EXPECT_EQ(text_ink(day, 0), 255);
    EXPECT_EQ(text_ink(dark, 0), 77);
    EXPECT_EQ(text_ink(dark, 100), 255);
}

// ---------------------------------------------------------------------------
// Clipping

TEST(RenderClip, ItemsOverTheEdgesDrawTheirVisiblePart) {
    struct Case {
        int x, y;
        int visible_x, visible_y; // a canvas pixel that the item covers
    };
    // The canvas is 10 by 6 and the item 4 by 4. At (8, 4) it covers x 8 to 11 and y 4 to 7, so
    // only its top-left 2 by 2 pixels are visible and (9, 5) is one of them.
    const Case cases[] = {
        {-2, -2, 0, 0}, {8, -2, 9, 0}, {-2, 4, 0, 5}, {8, 4, 9, 5}, {-3, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        MemoryBitmaps bitmaps;
        bitmaps.add(kFace, 10, 6, kFaceColour);
        bitmaps.add(2, 4, 4, {100, 0, 0});
        add_drum(bitmaps, 305);
        DrawItem icon                                    = image_item(2, c.x, c.y);
        icon.kind                                        = DrawItem::Kind::Icon;
        icon.picture                                     = 0;
        const std::vector<std::vector<DrawItem>> layouts = {
            {face_item(), image_item(2, c.x, c.y)},
            {face_item(), icon},
        };
        for (const auto& items : layouts)
            EXPECT_EQ(at(render(items, bitmaps), c.visible_x, c.visible_y), (Px{100, 0, 0}));
        // No pixel is checked for the drum and the string; the helper still requires success and
        // equal results with and without converted copies.
        render({face_item(), drum_item(305, c.x, c.y, 3.0), string_item("88", c.x, c.y, 30, 40)}, bitmaps);
    }
}

TEST(RenderClip, ItemsFarOutsideDrawNothing) {
    MemoryBitmaps bitmaps;
    bitmaps.add(kFace, 10, 6, kFaceColour);
    bitmaps.add(2, 4, 4, {100, 0, 0});
    add_drum(bitmaps, 305);
    std::vector<DrawItem> items = {face_item()};
    // At -4 a 4-wide sprite ends just left of the canvas, and 10 is the first column past its
    // right side. The extreme values would overflow an int if the renderer simply added a width to
    // the position.
    for (int x : {INT_MIN, -4, 10, INT_MAX - 1, INT_MAX})
        for (int y : {INT_MIN, INT_MAX}) {
            items.push_back(image_item(2, x, y));
            // Position and axis are swapped for the drum, so it meets the extreme values in x and
            // the near misses in y.
            items.push_back(drum_item(305, y, x, 5.0));
            // Even a box this large stays outside: starting at INT_MIN with length INT_MAX it ends
            // before coordinate 0.
            DrawItem text = string_item("88", x, y, INT_MAX, INT_MAX);
            items.push_back(text);
        }
    Image out = render(items, bitmaps);
    EXPECT_EQ(ink_of(out, kFaceColour).x1, -1);
}

// ---------------------------------------------------------------------------
// Errors

TEST(RenderErrors, MissingBitmapsAreNamed) {
    struct Case {
        const char* what;
        std::vector<DrawItem> items;
        const char* message;
    };
    DrawItem icon      = image_item(320, 0, 0);
    icon.kind          = DrawItem::Kind::Icon;
    icon.picture       = 3;
    // Id 310 gets a strip but no mask, so the drum there fails on 311. The icon asks for 320 + 3 =
    // 323, one past the pictures that are added below.
    const Case cases[] = {
        {"face", {image_item(7, 0, 0)}, "bitmap 7"},
        {"image", {face_item(), image_item(9, 0, 0)}, "bitmap 9"},
        {"drum strip", {face_item(), drum_item(400, 0, 0, 1.0)}, "bitmap 400"},
        {"drum mask", {face_item(), drum_item(310, 0, 0, 1.0)}, "bitmap 311"},
        {"icon picture", {face_item(), icon}, "bitmap 323"},
        {"none", {}, "no items"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryBitmaps bitmaps;
        bitmaps.add(kFace, 4, 4, kFaceColour);
        bitmaps.add(310, 2, 20, kFaceColour);
        for (int id = 320; id < 323; ++id)
            bitmaps.add(id, 1, 1, kFaceColour);
        Image out;
        // A marker value: a failed render must leave the caller's image as it was.
        out.width = 99;
        std::string error;
        EXPECT_FALSE(sim::render_items(c.items, bitmaps, {}, out, error));
        EXPECT_THAT(error, HasSubstr(c.message));
        EXPECT_EQ(out.width, 99) << "output untouched";
    }
}

TEST(RenderErrors, BitmapWithTooFewBytesIsRefused) {
    MemoryBitmaps bitmaps;
    bitmaps.add(kFace, 4, 4, kFaceColour);
    // The size still says 4 by 4, which needs 48 bytes, while only 10 remain. Drawing by the
    // stated size would read past the buffer.
    bitmaps.add(2, 4, 4, kFaceColour).rgb.resize(10);
    Image out;
    std::string error;
    EXPECT_FALSE(sim::render_items({face_item(), image_item(2, 0, 0)}, bitmaps, {}, out, error));
    EXPECT_THAT(error, HasSubstr("bitmap 2"));
}

TEST(RenderErrors, UnreadableFontsAreReported) {
    const std::string dir           = testing::TempDir();
    const std::vector<uint8_t> font = read_file(sim::default_font_path());
    // read_file gives an empty vector when the font is absent, so this stops the test before the
    // slices below reach beyond the data.
    ASSERT_GT(font.size(), 4000u) << "the panel font is not installed";
    write_file(dir + "render_notafont.ttf", {'h', 'e', 'l', 'l', 'o', '\n'});
    // Two kinds of truncated font: one cut after 100 bytes and one that keeps 4000 bytes of the
    // file.
    write_file(dir + "render_head.ttf", {font.begin(), font.begin() + 100});
    write_file(dir + "render_cut.ttf", {font.begin(), font.begin() + 4000});
    // A pipe with no writer: opening it to read would wait for ever.
    ::unlink((dir + "render_pipe.ttf").c_str());
    // mkfifo fails if the path already exists, so a pipe left by an earlier run has to be removed
    // first.
    ASSERT_EQ(::mkfifo((dir + "render_pipe.ttf").c_str(), 0600), 0);
    for (const std::string& path :
         {dir + "render_missing.ttf", dir + "render_notafont.ttf", dir + "render_head.ttf",
          dir + "render_cut.ttf", dir + "render_pipe.ttf"}) {
        SCOPED_TRACE(path);
        MemoryBitmaps bitmaps;
        bitmaps.add(kFace, 40, 40, kFaceColour);
        sim::RenderOptions options;
        options.font_path = path;
        Image out;
        std::string error;
        // Called directly, since the render helper would count the expected failure as a test
        // failure.
        EXPECT_FALSE(
            sim::render_items({face_item(), string_item("88", 0, 0, 40, 40)}, bitmaps, options, out, error));
        EXPECT_THAT(error, HasSubstr(path));
        // Without strings the font is never needed.
        EXPECT_TRUE(sim::render_items({face_item()}, bitmaps, options, out, error)) << error;
    }
}

// ---------------------------------------------------------------------------
// Blit

TEST(Blit, PastesClippedAndHonoursAlpha) {
    Image dst;
    dst.width  = 4;
    dst.height = 3;
    dst.rgba.assign(4 * 3 * 4, 0);
    // Fills the target with opaque dark red; green and blue stay at the zero they were assigned.
    for (size_t i = 0; i < dst.rgba.size(); i += 4) {
        dst.rgba[i]     = 200;
        dst.rgba[i + 3] = 255;
    }
    Image src;
    src.width  = 3;
    src.height = 2;
    // Row 0: opaque green, fully transparent, half-transparent blue; row 1 opaque white.
    src.rgba = {0,   100, 0,   255, 9,   9,   9,   0,   0,   0,   255, 128,
                255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    // At (2, 2) on a 4 by 3 target only two columns and one row remain. The second source pixel is
    // fully transparent, so (3, 2) keeps its red.
    sim::blit(dst, src, 2, 2); // only the top-left 2x1 lands
    EXPECT_EQ(at(dst, 2, 2), (Px{0, 100, 0, 255}));
    EXPECT_EQ(at(dst, 3, 2), (Px{200, 0, 0, 255}));
    EXPECT_EQ(at(dst, 1, 2), (Px{200, 0, 0, 255}));
    // Source column 2 lands on target column 0. Its blue has alpha 128, which leaves red 200 * 127
    // / 255, about 100, and adds blue 128, while the target stays opaque.
    sim::blit(dst, src, -2, 0); // only the right column lands
    EXPECT_EQ(at(dst, 0, 0), (Px{100, 0, 128, 255}));
    EXPECT_EQ(at(dst, 0, 1), (Px{255, 255, 255, 255}));
    EXPECT_EQ(at(dst, 1, 0), (Px{200, 0, 0, 255}));
    // Positions at the limits of int must be clipped away without overflow; no pixel is looked at
    // afterwards.
    sim::blit(dst, src, INT_MAX, INT_MIN);
    sim::blit(dst, src, INT_MIN, INT_MAX);
}

// ---------------------------------------------------------------------------
// PNG

TEST(Png, WritesWhatReadsBackIdenticallyEveryTime) {
    MemoryBitmaps bitmaps;
    bitmaps.add(kFace, 120, 50, kFaceColour);
    add_drum(bitmaps, 305);
    DrawItem text    = string_item("12.5", 0, 0, 120, 50);
    text.highlighted = {{1, 1}};
    Image out        = render({face_item(), text, drum_item(305, 3, 3, 6.0)}, bitmaps);

    const std::string a = testing::TempDir() + "render_a.png", b = testing::TempDir() + "render_b.png";
    std::string error;
    ASSERT_TRUE(sim::write_png(a, out, error)) << error;
    // The scene is rendered and written a second time, so the byte comparison below fails if
    // anything in drawing or encoding varies from run to run.
    ASSERT_TRUE(sim::write_png(b, render({face_item(), text, drum_item(305, 3, 3, 6.0)}, bitmaps), error))
        << error;
    EXPECT_EQ(read_file(a), read_file(b));

    int w = 0, h = 0, channels = 0;
    // The final 4 asks for four bytes per pixel whatever the file holds, while channels receives
    // the count stored in the file. That makes the later check on channels show that alpha was
    // really written.
    stbi_uc* pixels = stbi_load(a.c_str(), &w, &h, &channels, 4);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 120);
    EXPECT_EQ(h, 50);
    EXPECT_EQ(channels, 4);
    EXPECT_TRUE(std::equal(out.rgba.begin(), out.rgba.end(), pixels));
    stbi_image_free(pixels);
}

TEST(Png, RefusesWhatItCannotWrite) {
    Image one;
    one.width  = 1;
    one.height = 1;
    one.rgba   = {1, 2, 3, 255};
    Image empty;
    Image short_buffer = one;
    short_buffer.rgba.pop_back();
    struct Case {
        std::string path;
        const Image* image;
    };
    // The three failures are a directory that does not exist, an image without pixels, and a 1 by
    // 1 image with three bytes instead of four. The error has to name the path in each case.
    const Case cases[] = {
        {testing::TempDir() + "no_such_dir/out.png", &one},
        {testing::TempDir() + "render_empty.png", &empty},
        {testing::TempDir() + "render_short.png", &short_buffer},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(sim::write_png(c.path, *c.image, error));
        EXPECT_THAT(error, HasSubstr(c.path));
    }
}

// Frames of changing sizes, written by workers whose encoders keep buffers from
// one frame to the next: each file holds its own frame's pixels, the images
// handed back are drawn into again, and a failure is reported once, by the
// first frame that failed, with where it came from.
TEST(FrameWriter, WritesEachFrameWhileReusingBuffersAndReportsTheFirstFailure) {
    // Colours step by 31 from pixel to pixel and repeat every seven pixels, wrapping at 256; alpha
    // is 255. With seed 17 the fourth pixel gets 17 + 3 * 31 = 110. Different seeds keep frames of
    // equal size apart, so mixed-up buffers are noticed.
    auto frame = [](int w, int h, uint8_t seed) {
        Image image;
        image.width  = w;
        image.height = h;
        image.rgba.resize(size_t(w) * size_t(h) * 4);
        for (size_t i = 0; i < image.rgba.size(); ++i)
            image.rgba[i] = (i % 4 == 3) ? 255 : uint8_t(seed + i / 4 % 7 * 31);
        return image;
    };
    // Sizes go up and down so that a reused buffer is sometimes too big and sometimes too small.
    // Repeated sizes catch leftovers that a change of size would hide.
    const int sizes[][2] = {{300, 200}, {20, 10}, {640, 480}, {300, 200}, {1, 1}, {640, 480}, {33, 700}};
    std::vector<Image> expected;
    std::vector<std::string> paths;
    std::string error;
    {
        sim::FrameWriter writer(3);
        for (size_t i = 0; i < std::size(sizes); ++i) {
            // May come back with an empty buffer when no finished image is at hand, so the code
            // below handles both cases.
            Image reused = writer.take_image();
            Image image  = frame(sizes[i][0], sizes[i][1], uint8_t(i * 17));
            if (!reused.rgba.empty()) {
                reused.width  = image.width;
                reused.height = image.height;
                // assign overwrites every byte and sets the new length, so nothing of the earlier
                // frame remains, and it can keep the old allocation when that is large enough.
                reused.rgba.assign(image.rgba.begin(), image.rgba.end());
                image = std::move(reused);
            }
            // The copy has to be taken before write, which is given the image by move.
            expected.push_back(image);
            paths.push_back(testing::TempDir() + "frame_writer_" + std::to_string(i) + ".png");
            ASSERT_TRUE(writer.write(paths.back(), std::move(image), "frame " + std::to_string(i), error))
                << error;
        }
        // Has to come before the files are read back, since the workers write them in the
        // background.
        ASSERT_TRUE(writer.finish(error)) << error;
    }
    for (size_t i = 0; i < paths.size(); ++i) {
        int w = 0, h = 0, channels = 0;
        stbi_uc* pixels = stbi_load(paths[i].c_str(), &w, &h, &channels, 4);
        ASSERT_NE(pixels, nullptr) << paths[i];
        EXPECT_EQ(w, expected[i].width);
        EXPECT_EQ(h, expected[i].height);
        EXPECT_TRUE(std::equal(expected[i].rgba.begin(), expected[i].rgba.end(), pixels)) << paths[i];
        stbi_image_free(pixels);
    }

    sim::FrameWriter writer(2);
    const std::string missing = testing::TempDir() + "no_such_dir/";
    EXPECT_TRUE(writer.write(testing::TempDir() + "frame_writer_ok.png", frame(4, 4, 1), "first", error));
    // Accepted although the directory is missing: the failure arises in a worker and is reported
    // by finish.
    EXPECT_TRUE(writer.write(missing + "a.png", frame(4, 4, 2), "second", error));
    EXPECT_TRUE(writer.write(missing + "b.png", frame(4, 4, 3), "third", error));
    EXPECT_FALSE(writer.finish(error));
    // Both the second and the third frame fail, and the report must name the earlier one,
    // whichever worker got to its failure first. The label passed to write stands before the
    // message.
    EXPECT_THAT(error, HasSubstr("second: "));
    EXPECT_THAT(error, HasSubstr(missing + "a.png"));
    std::string later;
    // Once a frame has failed, the writer turns down further frames and repeats the same error,
    // even for a path that could be written.
    EXPECT_FALSE(
        writer.write(testing::TempDir() + "frame_writer_after.png", frame(4, 4, 4), "fourth", later));
    EXPECT_EQ(later, error);
}

} // namespace
