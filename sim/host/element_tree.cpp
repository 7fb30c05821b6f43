/*
 * Visits an element tree depth first, parent before children, building each path from its
 * parent's. One visited count is shared by the whole recursion, so the limit applies to the tree
 * and not to a branch.
 */
#include "sim/host/element_tree.h"

namespace sim {

static bool walk(ELEMENT_HEADER* element, const std::string& path, int depth, size_t& visited,
                 const std::function<void(ELEMENT_HEADER*, const std::string&)>& visit) {
    // Checked before the visit, so the element that breaks a limit is not reported.
    if (depth > kMaxElementDepth || visited == kMaxElementsPerGauge) return false;
    ++visited;
    visit(element, path);
    if (element->next_element == nullptr) return true;
    int n = 1;
    // next_element points to a null-terminated array of children, numbered from 1.
    for (ELEMENT_HEADER* const* child = element->next_element; *child != nullptr; ++child, ++n)
        if (!walk(*child, path + "." + std::to_string(n), depth + 1, visited, visit)) return false;
    return true;
}

bool for_each_element(ELEMENT_HEADER* root,
                      const std::function<void(ELEMENT_HEADER* element, const std::string& path)>& visit) {
    size_t visited = 0;
    return walk(root, "1", 1, visited, visit);
}

} // namespace sim
