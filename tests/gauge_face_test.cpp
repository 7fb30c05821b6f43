// The face and mouse-list geometry that the host's press and hover and the
// soak's aim share: where each parent and child lies on the face.
#include "sim/host/gauge_face.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

namespace {

// Builds one list entry with the remaining fields zeroed. The default box of all zeros is what
// makes a parent cover the whole face.
MOUSERECT rect(UINT32 type, SINT32 x = 0, SINT32 y = 0, SINT32 w = 0, SINT32 h = 0) {
    MOUSERECT r{};
    r.rect_type    = type;
    r.relative_box = {x, y, w, h};
    return r;
}

// One visited area as plain values. The coordinates are long long because a child's offset is
// added to its parent's, and two SINT32 values can sum to 2 * INT_MAX.
struct Seen {
    size_t index; // in the list
    long long x, y, w, h;
    int depth;
    // EXPECT_EQ compares the two vectors through this operator, so order and count of the visits
    // matter as well as the boxes.
    bool operator==(const Seen& o) const {
        return index == o.index && x == o.x && y == o.y && w == o.w && h == o.h && depth == o.depth;
    }
};

// Spells out the visited areas for the failure message, since Seen has no printer of its own.
std::string describe(const std::vector<Seen>& seen) {
    std::string out;
    for (const Seen& s : seen)
        out += "[" + std::to_string(s.index) + ": " + std::to_string(s.x) + "," + std::to_string(s.y) + " " +
               std::to_string(s.w) + "x" + std::to_string(s.h) + " depth " + std::to_string(s.depth) + "] ";
    return out;
}

// Only parents and children are reported, but the index still counts the skipped entries. In the
// nested case the inner parent stays at 150,20 and is not shifted by the outer one at 100,10. Its
// child at 1,2 lands on 151,22, and after the end of that parent the same child lands on 101,12. A
// parent's depth includes itself.
TEST(MouseList, AreasLieWhereTheHostFindsThem) {
    const sim::FaceSize face = {400, 100};
    struct Case {
        const char* name;
        std::vector<MOUSERECT> list; // without its end
        std::vector<Seen> expected;
    };
    const std::vector<Case> cases = {
        {"an empty parent covers the face, its child is relative to it",
         {rect(MOUSE_RECT_PARENT), rect(MOUSE_RECT_CHILD, 10, 20, 30, 40)},
         {{0, 0, 0, 400, 100, 1}, {1, 10, 20, 30, 40, 1}}},
        {"a child outside any parent is relative to the face",
         {rect(MOUSE_RECT_CHILD, 5, 6, 7, 8)},
         {{0, 5, 6, 7, 8, 0}}},
        {"nested parents are in face pixels, a child follows the innermost",
         {rect(MOUSE_RECT_PARENT, 100, 10, 200, 80), rect(MOUSE_RECT_PARENT, 150, 20, 50, 50),
          rect(MOUSE_RECT_CHILD, 1, 2, 3, 4), rect(MOUSE_RECT_END_PARENT),
          rect(MOUSE_RECT_CHILD, 1, 2, 3, 4)},
         {{0, 100, 10, 200, 80, 1}, {1, 150, 20, 50, 50, 2}, {2, 151, 22, 3, 4, 2}, {4, 101, 12, 3, 4, 1}}},
        {"an end of parent with none open and other kinds are passed over",
         {rect(MOUSE_RECT_END_PARENT), rect(MOUSE_RECT_USER, 1, 1, 1, 1), rect(MOUSE_RECT_CHILD, 1, 1, 1, 1)},
         {{2, 1, 1, 1, 1, 0}}},
        {"offsets at the integer limits add up without overflowing",
         {rect(MOUSE_RECT_PARENT, INT_MAX, INT_MIN, 1, 1),
          rect(MOUSE_RECT_CHILD, INT_MAX, INT_MIN, INT_MAX, 1)},
         {{0, INT_MAX, INT_MIN, 1, 1, 1}, {1, 2LL * INT_MAX, 2LL * INT_MIN, INT_MAX, 1, 1}}},
    };
    for (const Case& c : cases) {
        std::vector<MOUSERECT> list = c.list;
        // The walk gets no length, so the end marker has to be appended before data() is passed
        // on.
        list.push_back(rect(MOUSE_RECT_EOL));
        std::vector<Seen> seen;
        sim::walk_mouse_list(list.data(), face, [&](const sim::MouseArea& a) {
            // The subtraction gives an index only because a.rect points into this very list, which
            // must not be resized during the walk.
            seen.push_back({static_cast<size_t>(a.rect - list.data()), a.box.x, a.box.y, a.box.width,
                            a.box.height, a.depth});
        });
        EXPECT_EQ(seen, c.expected) << c.name << ": " << describe(seen);
    }
}

TEST(MouseList, ANullListHasNoAreas) {
    int visits = 0;
    sim::walk_mouse_list(nullptr, {10, 10}, [&](const sim::MouseArea&) { ++visits; });
    EXPECT_EQ(visits, 0);
}

// The right and bottom edges are excluded: x runs from INT_MAX to 2 * INT_MAX - 1 and y from 0 to
// 1. The right edge does not fit 32 bits, so the test also catches a sum made in int.
TEST(MouseList, ABoxHoldsItsTopLeftAndNotItsBottomRight) {
    const sim::FaceBox box = {INT_MAX, 0, INT_MAX, 2};
    EXPECT_TRUE(box.contains(INT_MAX, 0));
    EXPECT_TRUE(box.contains(2LL * INT_MAX - 1, 1));
    EXPECT_FALSE(box.contains(2LL * INT_MAX, 1));
    EXPECT_FALSE(box.contains(INT_MAX, 2));
    EXPECT_FALSE(box.contains(INT_MAX - 1, 0));
}

// Bitmaps held in a map, with null for an unknown id. A returned pointer stays valid while its
// entry remains, because std::map does not move its nodes.
struct Bitmaps : sim::BitmapSource {
    std::map<int, sim::Bitmap> bitmaps;
    const sim::Bitmap* bitmap(int id) override {
        auto it = bitmaps.find(id);
        return it == bitmaps.end() ? nullptr : &it->second;
    }
};

TEST(FaceSize, IsTheRootImagesBitmapOrNothing) {
    Bitmaps bitmaps;
    bitmaps.bitmaps[272].width  = 887;
    bitmaps.bitmaps[272].height = 220;
    ELEMENT_HEADER root{};
    root.resource_id       = 272;
    // The list has no closing null, so the size has to come from the first entry alone.
    ELEMENT_HEADER* list[] = {&root};
    GAUGEHDR gauge{};
    gauge.elements_list = list;

    sim::FaceSize face = sim::face_size(bitmaps, gauge);
    EXPECT_EQ(face.width, 887);
    EXPECT_EQ(face.height, 220);

    root.resource_id = 999;
    // Only the id changes, to one the map does not hold, so the zero size comes from the failed
    // lookup.
    face             = sim::face_size(bitmaps, gauge);
    EXPECT_EQ(face.width, 0) << "a missing bitmap";
    EXPECT_EQ(face.height, 0);

    // Two ways of having no root: a list whose first entry is null, and below it no list at all.
    // Each needs its own check before the element is read.
    ELEMENT_HEADER* none[] = {nullptr};
    gauge.elements_list    = none;
    EXPECT_EQ(sim::face_size(bitmaps, gauge).width, 0) << "no root element";
    gauge.elements_list = nullptr;
    EXPECT_EQ(sim::face_size(bitmaps, gauge).width, 0) << "no element list";
}

} // namespace
