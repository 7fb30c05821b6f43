#include "sim/host/element_tree.h"

namespace sim {

static void walk(ELEMENT_HEADER* element, const std::string& path,
                 const std::function<void(ELEMENT_HEADER*, const std::string&)>& visit) {
    visit(element, path);
    if (element->next_element == nullptr) return;
    int n = 1;
    for (ELEMENT_HEADER* const* child = element->next_element; *child != nullptr; ++child, ++n)
        walk(*child, path + "." + std::to_string(n), visit);
}

void for_each_element(ELEMENT_HEADER* root,
                      const std::function<void(ELEMENT_HEADER* element, const std::string& path)>& visit) {
    walk(root, "1", visit);
}

} // namespace sim
