// The host's walk of an element tree: tree order with each element's path,
// and an end to a tree whose child lists lead back up it.
#include "sim/host/element_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Records whose child lists the cases link as they need.
struct Tree {
    ELEMENT_HEADER e[4]{};
    ELEMENT_HEADER* root_children[3]  = {&e[1], &e[3], nullptr};
    ELEMENT_HEADER* first_children[2] = {&e[2], nullptr};
    Tree() {
        e[0].next_element = root_children;
        e[1].next_element = first_children;
    }
};

std::vector<std::string> walk(ELEMENT_HEADER* root, bool& whole) {
    std::vector<std::string> seen;
    whole =
        sim::for_each_element(root, [&](ELEMENT_HEADER*, const std::string& path) { seen.push_back(path); });
    return seen;
}

TEST(ElementTree, ElementsComeInTreeOrderWithTheirPaths) {
    Tree t;
    std::vector<const ELEMENT_HEADER*> order;
    EXPECT_TRUE(
        sim::for_each_element(&t.e[0], [&](ELEMENT_HEADER* e, const std::string&) { order.push_back(e); }));
    EXPECT_EQ(order, (std::vector<const ELEMENT_HEADER*>{&t.e[0], &t.e[1], &t.e[2], &t.e[3]}));
    bool whole = false;
    EXPECT_EQ(walk(&t.e[0], whole), (std::vector<std::string>{"1", "1.1", "1.1.1", "1.2"}));
    EXPECT_TRUE(whole);
}

// A child list that leads back to the root, once (a chain without end) or
// twice (a tree that doubles at every level): the walk stops at its limits.
TEST(ElementTree, ATreeThatLeadsBackUpEnds) {
    struct Case {
        const char* name;
        bool twice;
    };
    for (const Case c : {Case{"one way back", false}, Case{"two ways back", true}}) {
        Tree t;
        t.first_children[0] = &t.e[0];
        if (c.twice) t.root_children[1] = &t.e[0];
        bool whole                    = true;
        std::vector<std::string> seen = walk(&t.e[0], whole);
        EXPECT_FALSE(whole) << c.name;
        EXPECT_LE(seen.size(), sim::kMaxElementsPerGauge) << c.name;
        size_t deepest = 0;
        for (const std::string& path : seen)
            deepest = std::max(deepest, static_cast<size_t>(std::count(path.begin(), path.end(), '.')) + 1);
        EXPECT_LE(deepest, static_cast<size_t>(sim::kMaxElementDepth)) << c.name;
    }
}

} // namespace
