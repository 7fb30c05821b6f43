// Drawing frame after frame: straight into a region of a larger canvas, and
// with the fonts and glyphs kept in a cache. Both must give exactly the
// pixels of a fresh render pasted into place.
#include "host/panels.h"
#include "sim/render/render.h"
#include "sim/render/pixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>

namespace {

using sim::DrawItem;
using sim::Image;

class Bitmaps : public sim::BitmapSource {
  public:
    const sim::Bitmap* bitmap(int id) override {
        auto it = bitmaps_.find(id);
        return it == bitmaps_.end() ? nullptr : &it->second;
    }
    // A bitmap with a pattern of colours and pure black pixels, so that
    // transparency and masks have something to skip.
    void add(int id, int w, int h, int seed) {
        sim::Bitmap& b = bitmaps_[id];
        b.width        = w;
        b.height       = h;
        b.rgb.resize(size_t(w) * size_t(h) * 3);
        for (size_t i = 0; i < b.rgb.size(); ++i)
            b.rgb[i] = (i / 3 + size_t(seed)) % 7 == 0 ? 0 : uint8_t(i * 37 + size_t(seed) * 11);
    }

    // Leaves the bitmap with fewer bytes than its size needs.
    void truncate(int id) { bitmaps_[id].rgb.resize(5); }

  private:
    std::map<int, sim::Bitmap> bitmaps_;
};

DrawItem item(DrawItem::Kind kind, int id, int x, int y, uint32_t flags) {
    DrawItem d;
    d.kind      = kind;
    d.bitmap_id = id;
    d.x         = x;
    d.y         = y;
    d.flags     = flags;
    return d;
}

DrawItem text(const std::string& s, int x, int y, uint32_t flags) {
    DrawItem d    = item(DrawItem::Kind::String, -1, x, y, flags);
    d.text        = s;
    d.box_w       = 90;
    d.box_h       = 40;
    d.fg          = 0x0060D0;
    d.bg          = 0x102030;
    d.highlight   = 0xFFFFFF;
    d.font_height = 37;
    d.highlighted = {{1, 2}};
    return d;
}

struct Case {
    const char* name;
    std::vector<DrawItem> items;
    bool night;
};

std::vector<Case> cases() {
    DrawItem drum = item(DrawItem::Kind::Drum, 2, 30, 5, IMAGE_USE_TRANSPARENCY);
    drum.value    = 7.0;
    DrawItem icon = item(DrawItem::Kind::Icon, 4, -6, 20, IMAGE_USE_BRIGHT);
    icon.picture  = 1;
    DrawItem face = item(DrawItem::Kind::StaticImage, 1, 0, 0, IMAGE_USE_TRANSPARENCY | IMAGE_USE_ERASE);
    DrawItem opaque_face = item(DrawItem::Kind::StaticImage, 1, 0, 0, 0);
    DrawItem moved_face  = item(DrawItem::Kind::StaticImage, 1, 3, -2, 0);
    DrawItem hidden_face = item(DrawItem::Kind::StaticImage, 1, 0, 0, IMAGE_HIDDEN);
    return {
        {"transparent face, drum, icon over the edge, texts",
         {face, drum, icon, text("12.5", 10, 30, 0), text("0123.4", 60, 60, IMAGE_USE_TRANSPARENCY)},
         false},
        {"the same at night",
         {face, drum, icon, text("12.5", 10, 30, 0), text("0123.4", 60, 60, IMAGE_USE_TRANSPARENCY)},
         true},
        {"opaque face", {opaque_face, drum}, false},
        {"face away from the origin", {moved_face, icon}, false},
        {"hidden face", {hidden_face, drum, text("88", 0, 0, 0)}, false},
    };
}

void prepare(Bitmaps& bitmaps) {
    bitmaps.add(1, 120, 100, 1);
    bitmaps.add(2, 20, 150, 2); // drum strip of ten cells
    bitmaps.add(3, 20, 15, 3);  // its mask
    bitmaps.add(4, 30, 30, 4);
    bitmaps.add(5, 30, 30, 5);
}

TEST(RenderInto, GivesTheFreshRenderPastedIntoPlace) {
    Bitmaps bitmaps;
    prepare(bitmaps);
    // Regions inside the canvas, against its right and bottom edges, and past them.
    const std::pair<int, int> places[] = {{0, 0}, {17, 9}, {100, 130}, {-30, -10}};
    for (const Case& c : cases()) {
        for (auto [x, y] : places) {
            sim::RenderOptions options;
            options.night = c.night;
            Image fresh;
            std::string error;
            ASSERT_TRUE(sim::render_items(c.items, bitmaps, options, fresh, error))
                << c.name << ": " << error;

            Image expected, drawn;
            for (Image* canvas : {&expected, &drawn}) {
                canvas->width  = 200;
                canvas->height = 180;
                canvas->rgba.assign(200 * 180 * 4, 0);
                for (size_t i = 0; i < canvas->rgba.size(); ++i)
                    canvas->rgba[i] = uint8_t(i * 7);
            }
            sim::blit(expected, fresh, x, y);
            sim::RenderCache cache;
            options.cache = &cache;
            ASSERT_TRUE(sim::render_items_into(c.items, bitmaps, options, drawn, x, y, error))
                << c.name << ": " << error;
            EXPECT_EQ(drawn.rgba, expected.rgba) << c.name << " at (" << x << ", " << y << ")";
        }
    }
}

// What the face leaves uncovered is opaque black, on a fresh canvas and in a region.
TEST(RenderInto, RegionStartsOpaqueBlackWhereTheFaceDoesNotCoverIt) {
    Bitmaps bitmaps;
    prepare(bitmaps);
    const std::vector<DrawItem> hidden = {item(DrawItem::Kind::StaticImage, 1, 0, 0, IMAGE_HIDDEN)};
    const std::vector<DrawItem> moved  = {item(DrawItem::Kind::StaticImage, 1, 50, 40, 0)};
    for (const auto* items : {&hidden, &moved}) {
        Image fresh, region;
        region.width  = 130;
        region.height = 110;
        region.rgba.assign(130 * 110 * 4, 99);
        std::string error;
        ASSERT_TRUE(sim::render_items(*items, bitmaps, {}, fresh, error)) << error;
        ASSERT_TRUE(sim::render_items_into(*items, bitmaps, {}, region, 10, 10, error)) << error;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 50; ++x) {
                const uint8_t* f = &fresh.rgba[(size_t(y) * 120 + size_t(x)) * 4];
                const uint8_t* r = &region.rgba[(size_t(y + 10) * 130 + size_t(x + 10)) * 4];
                ASSERT_TRUE(f[0] == 0 && f[1] == 0 && f[2] == 0 && f[3] == 255) << x << "," << y;
                ASSERT_TRUE(r[0] == 0 && r[1] == 0 && r[2] == 0 && r[3] == 255) << x << "," << y;
            }
        EXPECT_EQ(region.rgba[0], 99) << "outside the region the canvas stays as it was";
    }
}

TEST(RenderCache, FramesFromTheCacheMatchFreshOnes) {
    Bitmaps bitmaps;
    prepare(bitmaps);
    sim::RenderCache cache;
    for (int frame = 0; frame < 3; ++frame) {
        for (const Case& c : cases()) {
            sim::RenderOptions options;
            options.night = c.night;
            Image fresh, cached;
            std::string error;
            ASSERT_TRUE(sim::render_items(c.items, bitmaps, options, fresh, error)) << error;
            options.cache = &cache;
            ASSERT_TRUE(sim::render_items(c.items, bitmaps, options, cached, error)) << error;
            EXPECT_EQ(cached.rgba, fresh.rgba) << c.name << ", frame " << frame;
        }
    }
}

// Faces copied from their converted pixels, by day and by night, whole and into
// a region of a larger canvas, give the pixels of faces converted as drawn.
TEST(RenderCache, FacesFromConvertedCopiesMatchFreshOnes) {
    Bitmaps bitmaps;
    prepare(bitmaps);
    sim::BitmapCopies copies;
    for (int frame = 0; frame < 2; ++frame) {
        for (const Case& c : cases()) {
            sim::RenderOptions options;
            options.night = c.night;
            Image fresh, copied;
            std::string error;
            ASSERT_TRUE(sim::render_items(c.items, bitmaps, options, fresh, error)) << error;
            Image region = fresh, region_copied = fresh;
            ASSERT_TRUE(
                sim::render_items_in_rect(c.items, bitmaps, options, region, 0, 0, {7, 5, 30, 20}, error))
                << error;
            options.copies = &copies;
            ASSERT_TRUE(sim::render_items(c.items, bitmaps, options, copied, error)) << error;
            ASSERT_TRUE(sim::render_items_in_rect(c.items, bitmaps, options, region_copied, 0, 0,
                                                  {7, 5, 30, 20}, error))
                << error;
            EXPECT_EQ(copied.rgba, fresh.rgba) << c.name << ", frame " << frame;
            EXPECT_EQ(region_copied.rgba, fresh.rgba) << c.name << ", frame " << frame;
            EXPECT_EQ(region.rgba, fresh.rgba) << c.name << ", frame " << frame;
        }
    }
}

// Drums, icons and static images drawn from one set of converted copies give
// the pixels of bitmaps drawn as they are: with and without transparency, by
// day and by night, bright or not, through a mask narrower and shorter than a
// cell of a strip whose height is no multiple of ten, at every cell and past
// both ends, over the canvas's edges, whole and in a rectangle. A bitmap of
// another size under the same id is converted again, and one with too few
// bytes is refused as it is without copies.
TEST(RenderCache, PicturesFromConvertedCopiesMatchFreshOnes) {
    Bitmaps bitmaps;
    prepare(bitmaps);
    bitmaps.add(10, 25, 157, 6); // ten cells of 15 rows, and 7 rows spare
    bitmaps.add(11, 18, 12, 7);  // its mask
    bitmaps.add(12, 40, 20, 8);
    const double values[]              = {NAN, -3.0, 0.4, 4.5, 9.0, 9.6, INFINITY};
    const std::pair<int, int> places[] = {{5, 5}, {-12, 85}, {104, -9}};
    const uint32_t flag_sets[]         = {0, IMAGE_USE_TRANSPARENCY, IMAGE_USE_BRIGHT,
                                          IMAGE_USE_TRANSPARENCY | IMAGE_USE_BRIGHT};
    sim::BitmapCopies copies;
    auto check = [&](const std::string& what) {
        for (uint32_t flags : flag_sets)
            for (bool night : {false, true})
                for (auto [x, y] : places) {
                    std::vector<DrawItem> items = {item(DrawItem::Kind::StaticImage, 1, 0, 0, 0)};
                    int dx                      = 0;
                    for (double v : values) {
                        DrawItem drum = item(DrawItem::Kind::Drum, 10, x + dx, y, flags);
                        drum.value    = v;
                        items.push_back(drum);
                        dx += 9;
                    }
                    DrawItem icon = item(DrawItem::Kind::Icon, 4, x + 20, y + 30, flags);
                    icon.picture  = 1;
                    items.push_back(icon);
                    items.push_back(item(DrawItem::Kind::StaticImage, 12, x, y + 45, flags));
                    SCOPED_TRACE(what + ", flags " + std::to_string(flags) + (night ? ", night" : ", day") +
                                 " at " + std::to_string(x) + "," + std::to_string(y));
                    sim::RenderOptions options;
                    options.night = night;
                    Image fresh, copied;
                    std::string error;
                    ASSERT_TRUE(sim::render_items(items, bitmaps, options, fresh, error)) << error;
                    Image region   = fresh;
                    options.copies = &copies;
                    ASSERT_TRUE(sim::render_items(items, bitmaps, options, copied, error)) << error;
                    ASSERT_TRUE(sim::render_items_in_rect(items, bitmaps, options, region, 0, 0,
                                                          {3, 2, 50, 61}, error))
                        << error;
                    EXPECT_EQ(copied.rgba, fresh.rgba);
                    EXPECT_EQ(region.rgba, fresh.rgba);
                }
    };
    check("first use");
    check("from the copies");
    bitmaps.add(10, 30, 100, 9);
    bitmaps.add(11, 30, 4, 3);
    bitmaps.add(12, 7, 33, 2);
    check("bitmaps of other sizes");

    bitmaps.truncate(10);
    sim::RenderOptions options;
    options.copies = &copies;
    Image out;
    std::string error;
    std::vector<DrawItem> items = {item(DrawItem::Kind::StaticImage, 1, 0, 0, 0),
                                   item(DrawItem::Kind::Drum, 10, 0, 0, 0)};
    EXPECT_FALSE(sim::render_items(items, bitmaps, options, out, error));
    EXPECT_NE(error.find("bitmap 10 (drum strip) has 5 bytes"), std::string::npos) << error;
}

TEST(RenderCache, AFontThatCannotBeReadFailsEveryCallAndOthersStillWork) {
    Bitmaps bitmaps;
    prepare(bitmaps);
    std::string bad = ::testing::TempDir() + "/avistack-not-a-font.ttf";
    std::ofstream(bad) << "no font";
    std::vector<DrawItem> items = {item(DrawItem::Kind::StaticImage, 1, 0, 0, 0), text("1", 0, 0, 0)};
    sim::RenderCache cache;
    sim::RenderOptions options;
    options.cache = &cache;
    for (const std::string& path : {bad, bad, std::string("/nonexistent/font.ttf"), bad}) {
        options.font_path = path;
        Image out;
        std::string error;
        EXPECT_FALSE(sim::render_items(items, bitmaps, options, out, error)) << path;
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_TRUE(out.rgba.empty()) << "a failed render leaves its image untouched";
    }
    options.font_path.clear();
    Image out;
    std::string error;
    EXPECT_TRUE(sim::render_items(items, bitmaps, options, out, error)) << error;
}

} // namespace
