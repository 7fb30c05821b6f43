// An element's failure list as the inspector's answers carry it, the same
// from the native host and from the Windows host over its pipe.
#pragma once

#include "sim/host/element_inspect.h"

#include <nlohmann/json.hpp>

namespace sim {

inline nlohmann::json failures_json(const ELEMENT_HEADER& element) {
    nlohmann::json list = nlohmann::json::array();
    for (const ElementFailure& f : element_failures(element))
        list.push_back({{"key", f.key}, {"action", f.action}});
    return list;
}

} // namespace sim
