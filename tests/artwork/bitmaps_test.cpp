// The committed bitmaps: the identifiers, sizes, depths and pairings the
// gauge element records depend on, and the properties of the pictures that
// the host's drawing relies on (pure black is transparent).

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "rc.h"
#include "support.h"

namespace {

using artwork_test::bitmap;

// Compares the committed bitmaps, as decoded pixels, with fixed tables of identifiers, sizes,
// depths and picture areas. kBitmaps lists the whole set, while kIcons, kDrumStrips and kFaces
// pick out the groups with rules of their own. A test gets each picture by identifier from
// bitmap(), stops if it is null, then scans it as three bytes a pixel. Pure black stands for
// transparent throughout, so many checks come down to which pixels are 0, 0, 0. A bitmap added to
// or removed from the resource script needs the same change in kBitmaps, or the set comparison
// fails.
struct Expected {
    int id;
    int width;
    int height;
    int bits;
};

// Every bitmap of the module.
const Expected kBitmaps[] = {
    {272, 887, 220, 8},  {273, 27, 360, 8},  {274, 27, 36, 8},   {275, 76, 103, 8},   {277, 133, 148, 8},
    {278, 133, 148, 8},  {279, 133, 148, 8}, {280, 133, 148, 8}, {281, 133, 148, 8},  {282, 719, 162, 8},
    {283, 125, 34, 8},   {284, 125, 34, 8},  {285, 125, 34, 8},  {288, 1050, 345, 8}, {292, 22, 22, 8},
    {293, 22, 22, 8},    {294, 879, 358, 8}, {305, 51, 750, 24}, {306, 51, 75, 8},    {309, 409, 409, 8},
    {310, 120, 750, 24}, {311, 120, 75, 8},  {312, 600, 134, 8}, {314, 62, 34, 8},    {315, 62, 34, 8},
    {316, 62, 29, 8},    {317, 62, 29, 8},   {320, 216, 35, 8},  {321, 216, 35, 8},   {322, 216, 35, 8},
    {323, 216, 35, 8},   {324, 216, 35, 8},  {326, 61, 30, 8},   {327, 61, 30, 8},    {330, 600, 149, 8},
};

// Icons: first identifier and picture count.
const std::pair<int, int> kIcons[] = {{275, 1}, {277, 5}, {283, 3}, {292, 2},
                                      {314, 2}, {316, 2}, {320, 5}, {326, 2}};

// Drum strips; each mask is at the next identifier.
const int kDrumStrips[] = {273, 305, 310};

// Faces, drawn first and with transparency: no pixel may be pure black.
const int kFaces[] = {272, 282, 288, 294, 309, 312, 330};

// The match is exact: 1, 1, 1 looks black on screen but is not transparent. The drum masks and the
// dark areas of the faces depend on that difference.
bool is_black(const uint8_t* p) {
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
}

// Takes the strongest channel as brightness, so a saturated blue of 0, 0, 255 counts as much as
// white. An upper limit on it therefore limits all three channels at once.
int max_channel(const uint8_t* p) {
    return std::max({p[0], p[1], p[2]});
}

TEST(ResourceScript, ListsExactlyTheModuleBitmaps) {
    std::vector<artgen::RcBitmap> rc;
    std::string error;
    ASSERT_TRUE(artgen::read_rc_file(artwork_test::rc_path(), rc, error)) << error;
    std::set<int> listed, expected;
    // For identifier 272 the path must begin with "bitmaps/272_". Searching backwards from
    // position 0 can match only at the start, so a result of 0 means the prefix is there.
    for (const auto& b : rc) {
        listed.insert(b.id);
        // Files live beside the script under bitmaps/ and carry their identifier.
        EXPECT_EQ(b.path.rfind("bitmaps/" + std::to_string(b.id) + "_", 0), 0u) << b.path;
    }
    for (const Expected& e : kBitmaps)
        expected.insert(e.id);
    EXPECT_EQ(listed, expected);
}

// Shows that the script is accepted by a real resource compiler and not only by read_rc_file. An
// empty AVISTACK_WINDRES skips the test, so machines without the tool do not fail.
TEST(ResourceScript, CompilesWithTheResourceCompiler) {
    const std::string windres = AVISTACK_WINDRES;
    if (windres.empty()) GTEST_SKIP() << "no resource compiler installed";
    artwork_test::TempDir dir;
    const std::string resources = artwork_test::source_dir() + "/resources";
    // The include directory lets file names relative to the script be found whatever the working
    // directory is. The result is written to the temporary directory, which keeps it out of the
    // source tree.
    const auto r                = artwork_test::run(artwork_test::quoted(windres) +
                                                    " --include-dir=" + artwork_test::quoted(resources) + " " +
                                                    artwork_test::quoted(resources + "/avistack.rc") + " -O coff -o " +
                                                    artwork_test::quoted(dir.path() + "/avistack.res"));
    EXPECT_EQ(r.exit_code, 0) << r.output;
}

TEST(Bitmaps, HaveTheirSizeDepthAndRowOrder) {
    for (const Expected& e : kBitmaps) {
        SCOPED_TRACE("bitmap " + std::to_string(e.id));
        const Dib* d = bitmap(e.id);
        // A missing bitmap ends the whole test, because ASSERT returns from the test body. The
        // EXPECT checks below only record a failure, so one wrong size does not hide later ones.
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->width, e.width);
        EXPECT_EQ(d->height, e.height);
        EXPECT_EQ(d->bits, e.bits);
        EXPECT_TRUE(d->bottom_up);
        // In a DIB header a colour count of 0 stands for a full palette of 256. The 8-bit files
        // have to give the number instead; 24-bit pictures have no such rule here.
        if (e.bits == 8) {
            EXPECT_GT(d->colors_used, 0u) << "palette size must be stated";
        }
    }
}

TEST(Bitmaps, IconPicturesAreConsecutiveWithEqualSizes) {
    for (const auto& [first, count] : kIcons) {
        SCOPED_TRACE("icon " + std::to_string(first));
        const Dib* head = bitmap(first);
        ASSERT_NE(head, nullptr);
        // Entry {277, 5} compares 278 to 281 with 277. An icon with one picture, such as 275,
        // never enters this loop and is only checked for presence.
        for (int i = 1; i < count; ++i) {
            const Dib* d = bitmap(first + i);
            ASSERT_NE(d, nullptr) << "picture " << i;
            EXPECT_EQ(d->width, head->width) << "picture " << i;
            EXPECT_EQ(d->height, head->height) << "picture " << i;
        }
    }
}

TEST(Bitmaps, IconPicturesDifferFromEachOther) {
    for (const auto& [first, count] : kIcons) {
        if (first == 314 || first == 316) continue; // the DME pictures are all black by design
        // Starting j after i visits each pair once, so five pictures give ten comparisons. Decoded
        // colours are compared, which means two files with differently ordered palettes still
        // count as the same picture.
        for (int i = 0; i < count; ++i)
            for (int j = i + 1; j < count; ++j) {
                const Dib *a = bitmap(first + i), *b = bitmap(first + j);
                ASSERT_TRUE(a && b);
                EXPECT_NE(a->rgb, b->rgb) << first + i << " and " << first + j << " are the same picture";
            }
    }
}

TEST(Bitmaps, DrumStripsHaveTenCellsAndAMaskAtTheNextIdentifier) {
    for (int strip_id : kDrumStrips) {
        SCOPED_TRACE("strip " + std::to_string(strip_id));
        const Dib* strip = bitmap(strip_id);
        const Dib* mask  = bitmap(strip_id + 1);
        ASSERT_TRUE(strip && mask);
        EXPECT_EQ(mask->width, strip->width);
        EXPECT_EQ(strip->height, 10 * mask->height);
        // Each mask byte is 1 and not 0, so the mask looks black but covers what lies under it.
        // With 0 it would be transparent and hide nothing.
        for (size_t i = 0; i < mask->rgb.size(); ++i)
            ASSERT_EQ(mask->rgb[i], 1) << "mask byte " << i;

        // Every cell shows a figure on transparent black, and no two cells are alike.
        const int cell         = mask->height;
        // Decoded rows have three bytes a pixel and no padding. Strip 305 is 51 wide, so a row
        // takes 153 bytes, a cell of 75 rows takes 11475, and cell k starts at 11475 * k.
        const size_t row_bytes = static_cast<size_t>(strip->width) * 3;
        std::vector<std::vector<uint8_t>> cells;
        for (int k = 0; k < 10; ++k) {
            const auto begin = strip->rgb.begin() + static_cast<long>(row_bytes * cell * k);
            cells.emplace_back(begin, begin + static_cast<long>(row_bytes * cell));
            // More than one fortieth of the cell must be bright to count as a figure. A 27 x 36
            // cell has 972 pixels and so needs at least 25 above 200.
            int bright = 0;
            for (int y = 0; y < cell; ++y)
                for (int x = 0; x < strip->width; ++x)
                    bright += max_channel(strip->pixel(x, cell * k + y)) > 200;
            EXPECT_GT(bright, strip->width * cell / 40) << "cell " << k << " shows no figure";
            // Looks at the top left and bottom right corners of the cell. For cell 2 of strip 305
            // these are in rows 150 and 224.
            EXPECT_TRUE(is_black(strip->pixel(0, cell * k)) &&
                        is_black(strip->pixel(strip->width - 1, cell * k + cell - 1)))
                << "cell " << k << " background is not transparent";
        }
        for (int a = 0; a < 10; ++a)
            for (int b = a + 1; b < 10; ++b)
                EXPECT_NE(cells[a], cells[b]) << "cells " << a << " and " << b;
    }
}

TEST(Bitmaps, TensStripShowsTheSameLeadingOneInEveryCell) {
    const Dib* strip = bitmap(310);
    ASSERT_NE(strip, nullptr);
    // The left half of each cell holds the fixed 1.
    const int cell = strip->height / 10, half = strip->width / 2;
    // Cell 0 is the reference, so k starts at 1. Strip 310 is 120 wide with cells 75 high, so
    // columns 0 to 59 are compared. ASSERT stops at the first differing pixel instead of reporting
    // thousands.
    for (int k = 1; k < 10; ++k)
        for (int y = 0; y < cell; ++y)
            for (int x = 0; x < half; ++x)
                ASSERT_TRUE(
                    std::equal(strip->pixel(x, y), strip->pixel(x, y) + 3, strip->pixel(x, cell * k + y)))
                    << "cell " << k << " at " << x << "," << y;
}

// Covers both DME icons, 314 with 315 and 316 with 317. As black is transparent, drawing any of
// these pictures leaves the face as it was.
TEST(Bitmaps, DmePicturesAreEntirelyBlack) {
    for (int id = 314; id <= 317; ++id) {
        const Dib* d = bitmap(id);
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(std::all_of(d->rgb.begin(), d->rgb.end(), [](uint8_t v) { return v == 0; })) << id;
    }
}

TEST(Bitmaps, FacesHaveNoTransparentPixels) {
    for (int id : kFaces) {
        const Dib* d = bitmap(id);
        ASSERT_NE(d, nullptr);
        // Counts the pixels instead of stopping at the first, so that a failure tells a stray
        // pixel from a whole area painted in 0, 0, 0.
        int black = 0;
        for (int y = 0; y < d->height; ++y)
            for (int x = 0; x < d->width; ++x)
                black += is_black(d->pixel(x, y));
        EXPECT_EQ(black, 0) << "face " << id;
    }
}

TEST(Bitmaps, FacesAreDarkWhereReadoutsAndDrumsAreDrawn) {
    struct Area {
        int face, x, y, w, h;
        const char* what;
    };
    // The drum areas have the size of one strip cell: 27 x 36 for strip 273, 51 x 75 for 305 and
    // 120 x 75 for 310. Nothing clips an area to its face, so an entry must lie fully inside the
    // picture.
    const Area areas[] = {
        {272, 335, 40, 27, 36, "code drum 1"},     {272, 478, 40, 27, 36, "code drum 2"},
        {272, 624, 40, 27, 36, "code drum 3"},     {272, 771, 40, 27, 36, "code drum 4"},
        {312, 20, 25, 126, 35, "DME speed"},       {312, 150, 25, 144, 35, "DME distance"},
        {294, 41, 52, 120, 75, "COM tens drum"},   {294, 161, 52, 51, 75, "COM units drum"},
        {294, 234, 52, 51, 75, "COM tenths drum"}, {294, 285, 52, 51, 75, "COM hundredths drum"},
        {294, 482, 52, 120, 75, "NAV tens drum"},  {294, 602, 52, 51, 75, "NAV units drum"},
        {294, 676, 52, 51, 75, "NAV tenths drum"}, {294, 727, 52, 51, 75, "NAV hundredths drum"},
        {288, 35, 35, 180, 50, "COM active"},      {288, 265, 35, 180, 50, "COM standby"},
        {288, 570, 35, 180, 50, "NAV active"},     {288, 800, 35, 180, 50, "NAV standby"},
        {330, 120, 25, 120, 40, "ADF frequency"},  {309, 140, 90, 160, 60, "fuel flow"},
        {309, 100, 170, 200, 60, "fuel function"},
    };
    for (const Area& a : areas) {
        const Dib* d = bitmap(a.face);
        ASSERT_NE(d, nullptr);
        // One pixel with a channel above 40 is enough to fail, while 40 itself passes. The area's
        // far edges are excluded: "code drum 1" covers columns 335 to 361 and rows 40 to 75.
        int bright = 0;
        for (int y = a.y; y < a.y + a.h; ++y)
            for (int x = a.x; x < a.x + a.w; ++x)
                bright += max_channel(d->pixel(x, y)) > 40;
        EXPECT_EQ(bright, 0) << a.what << " on face " << a.face;
    }
}

// Pixels of a lamp-row picture that are not transparent, per lamp span.
std::vector<int> lit_pixels_per_span(const Dib& d, const std::vector<std::pair<int, int>>& spans,
                                     int& outside) {
    std::vector<int> count(spans.size(), 0);
    // Reset here, so the caller's earlier value does not matter.
    outside = 0;
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) {
            if (is_black(d.pixel(x, y))) continue;
            bool inside = false;
            // The search goes on after a hit, so overlapping spans would each count the pixel. The
            // spans used below do not overlap. A lit pixel in a gap, such as column 40 of a marker
            // picture, goes to outside.
            for (size_t s = 0; s < spans.size(); ++s)
                if (x >= spans[s].first && x <= spans[s].second) {
                    ++count[s];
                    inside = true;
                }
            outside += !inside;
        }
    return count;
}

TEST(Bitmaps, LampRowsLightExactlyTheirOneLamp) {
    struct Row {
        int first;
        std::vector<std::pair<int, int>> spans; // columns of each lamp, inclusive
    };
    const Row rows[] = {
        {283, {{0, 33}, {45, 78}, {91, 124}}},                         // marker lamps O, M, I
        {320, {{0, 35}, {45, 80}, {90, 125}, {135, 170}, {180, 215}}}, // USD, REM, H.M., REQ, RES
    };
    for (const Row& r : rows)
        for (size_t k = 0; k < r.spans.size(); ++k) {
            // Picture k of a row lights lamp k, so the number of spans is also the number of
            // pictures. Bitmap 284 is the second of its row and may light only columns 45 to 78.
            SCOPED_TRACE("bitmap " + std::to_string(r.first + static_cast<int>(k)));
            const Dib* d = bitmap(r.first + static_cast<int>(k));
            ASSERT_NE(d, nullptr);
            int outside                  = 0;
            const std::vector<int> count = lit_pixels_per_span(*d, r.spans, outside);
            EXPECT_EQ(outside, 0);
            // A marker lamp spans 34 columns by 34 rows, 1156 pixels, of which more than 500 must
            // be lit. The other lamps must have none at all, since a single stray pixel would be
            // drawn over the face.
            for (size_t s = 0; s < r.spans.size(); ++s)
                if (s == k)
                    EXPECT_GT(count[s], 500) << "lamp " << s << " is not lit";
                else
                    EXPECT_EQ(count[s], 0) << "lamp " << s << " is drawn";
        }
}

TEST(Bitmaps, MarkerLampsHaveTheirColours) {
    // Mean colour of the lit lamp: O blue, M amber, I white.
    struct Lamp {
        int id;
        const char* name;
        // Judges the mean red, green and blue. The tests use margins between channels, not exact
        // colours: a mean of 200, 140, 40 passes as amber because 200 > 180 and 140 > 80.
        std::function<bool(double, double, double)> hue;
    };
    const Lamp lamps[] = {
        {283, "outer blue", [](double r, double, double b) { return b > r + 60; }},
        {284, "middle amber", [](double r, double g, double b) { return r > g + 40 && g > b + 40; }},
        {285, "inner white",
         [](double r, double g, double b) {
             return std::min({r, g, b}) > 150;
         }},
    };
    for (const Lamp& l : lamps) {
        const Dib* d = bitmap(l.id);
        ASSERT_NE(d, nullptr);
        double sum[3] = {0, 0, 0};
        int n         = 0;
        for (int y = 0; y < d->height; ++y)
            for (int x = 0; x < d->width; ++x) {
                const uint8_t* p = d->pixel(x, y);
                // Transparent pixels would darken the mean. A pure white lamp in 34 of 125 columns
                // would average about 69 and fail the limit of 150.
                if (is_black(p)) continue;
                for (int c = 0; c < 3; ++c)
                    sum[c] += p[c];
                ++n;
            }
        ASSERT_GT(n, 0) << l.name;
        EXPECT_TRUE(l.hue(sum[0] / n, sum[1] / n, sum[2] / n))
            << l.name << ": mean " << sum[0] / n << ", " << sum[1] / n << ", " << sum[2] / n;
    }
}

TEST(Bitmaps, IconPicturesLeaveTheirCornersTransparent) {
    // Icons are drawn with transparency over their faces: only the part
    // itself may cover the face, never a rectangle around it.
    for (const auto& [first, count] : kIcons)
        for (int i = 0; i < count; ++i) {
            const Dib* d = bitmap(first + i);
            ASSERT_NE(d, nullptr);
            // These are the last column and row, not the sizes: a picture 133 wide gives 132.
            const int w = d->width - 1, h = d->height - 1;
            EXPECT_TRUE(is_black(d->pixel(0, 0)) && is_black(d->pixel(w, 0)) && is_black(d->pixel(0, h)) &&
                        is_black(d->pixel(w, h)))
                << "bitmap " << first + i;
        }
}

TEST(Bitmaps, ModeKnobPointsFromOffRoundToTest) {
    // The index line is the brightest part of each knob picture. Its centre
    // moves from the left (OFF) over the top (ON) to the right (TST), with
    // OFF and TST placed symmetrically.
    double cx[5], cy[5];
    for (int v = 0; v < 5; ++v) {
        const Dib* d = bitmap(277 + v);
        ASSERT_NE(d, nullptr);
        // Sums for the mean position of the index line, taken over near-white pixels. All three
        // channels must exceed 200, so a bright but coloured pixel is left out.
        double sx = 0, sy = 0;
        int n = 0;
        for (int y = 0; y < d->height; ++y)
            for (int x = 0; x < d->width; ++x) {
                const uint8_t* p = d->pixel(x, y);
                if (std::min({p[0], p[1], p[2]}) > 200) {
                    sx += x;
                    sy += y;
                    ++n;
                }
            }
        // Also keeps the divisions below from dividing by zero.
        ASSERT_GT(n, 10) << "bitmap " << 277 + v << " has no index line";
        cx[v] = sx / n;
        cy[v] = sy / n;
    }
    for (int v = 1; v < 5; ++v)
        EXPECT_GT(cx[v], cx[v - 1]) << "position " << v;
    EXPECT_LT(cx[0], cx[2] - 10);
    EXPECT_GT(cx[4], cx[2] + 10);
    // Mirror positions must average to the x of the middle one: with the top at 66, positions at
    // 30 and 102 add up to 132. A tolerance of 2 on the sum allows the midpoint to be off by one
    // pixel.
    EXPECT_NEAR(cx[0] + cx[4], 2 * cx[2], 2);
    EXPECT_NEAR(cx[1] + cx[3], 2 * cx[2], 2);
    // Row 0 is the top of the picture, so the smaller y is the higher one.
    EXPECT_LT(cy[2], cy[0]);
    EXPECT_LT(cy[2], cy[4]);
}

} // namespace
