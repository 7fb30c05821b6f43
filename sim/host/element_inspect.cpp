#include "sim/host/element_inspect.h"

#include <string>

namespace sim {

namespace {

template <class Function> void add(std::vector<std::uintptr_t>& out, Function f) {
    if (f != nullptr) out.push_back(reinterpret_cast<std::uintptr_t>(f));
}

} // namespace

std::string element_type_name(UINT32 element_type) {
    switch (element_type) {
    case ELEMENT_TYPE_STATIC_IMAGE:
        return "static image";
    case ELEMENT_TYPE_STRING:
        return "string";
    case ELEMENT_TYPE_ICON:
        return "icon";
    case ELEMENT_TYPE_MOVING_IMAGE:
        return "moving image";
    default:
        return "type " + std::to_string(element_type);
    }
}

std::vector<std::uintptr_t> element_callbacks(const ELEMENT_HEADER& element) {
    std::vector<std::uintptr_t> out;
    switch (element.element_type) {
    case ELEMENT_TYPE_STRING:
        add(out, reinterpret_cast<const ELEMENT_STRING&>(element).update_cb);
        break;
    case ELEMENT_TYPE_ICON:
        add(out, reinterpret_cast<const ELEMENT_ICON&>(element).update_cb);
        break;
    case ELEMENT_TYPE_MOVING_IMAGE: {
        const auto& m = reinterpret_cast<const ELEMENT_MOVING_IMAGE&>(element);
        add(out, m.update_x_cb);
        add(out, m.update_y_cb);
        break;
    }
    default:
        break;
    }
    return out;
}

std::uintptr_t gauge_callback(const GAUGEHDR& gauge) {
    return gauge.gauge_callback != nullptr ? reinterpret_cast<std::uintptr_t>(gauge.gauge_callback) : 0;
}

} // namespace sim
