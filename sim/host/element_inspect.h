// What the bench's inspector tells of an element record beyond its state:
// its type, the callbacks the host calls for it and its failure list.
#pragma once

#include "host/panels.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// "static image", "string", "icon", "moving image" and the other types by
// name, or "type N".
std::string element_type_name(UINT32 element_type);
// The addresses of the element's update callbacks, in the order the host
// calls them; null callbacks are left out.
std::vector<std::uintptr_t> element_callbacks(const ELEMENT_HEADER& element);
// The tokens the element reads its value from, in the host's order; token 0
// (no source) is left out.
std::vector<int> element_tokens(const ELEMENT_HEADER& element);
// A line of an element's failure list: the host's failure key and what the
// element does while that failure is active.
struct ElementFailure {
    int key;
    std::string action; // "none", "freeze", "zero", "no draw", "cover" or "action N"
};
// The element's failure list up to its end record (the module's tables were
// checked, end records among them, before any walk).
std::vector<ElementFailure> element_failures(const ELEMENT_HEADER& element);
// The host's failure keys with their names, in key order.
struct FailureKeyInfo {
    int key;
    const char* name;
};
const std::vector<FailureKeyInfo>& failure_key_table();
// The gauge callback's address, 0 for none.
std::uintptr_t gauge_callback(const GAUGEHDR& gauge);

} // namespace sim
