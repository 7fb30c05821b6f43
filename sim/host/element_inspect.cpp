/*
 * Reads the module's element records and reports their type, callbacks, value sources and failure
 * list as plain values. An element is handed in as its common header, and element_type decides
 * which full record it is cast to, so that field must match the real record. Types without
 * callbacks or sources of their own give empty lists. The functions only read the records and call
 * none of the callbacks.
 */
#include "sim/host/element_inspect.h"

#include <string>

namespace sim {

namespace {

// A template because the callback types may differ between records; each address is reduced to an
// integer.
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
    // The one type here with two callbacks, x before y; element_tokens keeps the same order for
    // its sources.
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

std::vector<int> element_tokens(const ELEMENT_HEADER& element) {
    std::vector<int> out;
    // Shared by the cases below so that id 0 is left out in the same way for each of them.
    auto add_source = [&](const MODULE_VAR& v) {
        if (v.id != 0) out.push_back(static_cast<int>(v.id));
    };
    switch (element.element_type) {
    case ELEMENT_TYPE_STRING:
        for (const MODULE_VAR& v : reinterpret_cast<const ELEMENT_STRING&>(element).source_var)
            add_source(v);
        break;
    case ELEMENT_TYPE_ICON:
        add_source(reinterpret_cast<const ELEMENT_ICON&>(element).source_var);
        break;
    case ELEMENT_TYPE_MOVING_IMAGE: {
        const auto& m = reinterpret_cast<const ELEMENT_MOVING_IMAGE&>(element);
        add_source(m.source_var_x);
        add_source(m.source_var_y);
        break;
    }
    default:
        break;
    }
    return out;
}

namespace {

// An unknown number is kept in the result, for example \"action 9\" if 9 is none of the known
// actions.
std::string failure_action_name(SINT32 action) {
    switch (action) {
    case FAIL_ACTION_NONE:
        return "none";
    case FAIL_ACTION_FREEZE:
        return "freeze";
    case FAIL_ACTION_ZERO:
        return "zero";
    case FAIL_ACTION_NO_DRAW:
        return "no draw";
    case FAIL_ACTION_COVER:
        return "cover";
    }
    return "action " + std::to_string(action);
}

} // namespace

std::vector<ElementFailure> element_failures(const ELEMENT_HEADER& element) {
    std::vector<ElementFailure> out;
    // A null pointer means there is no list. Otherwise the walk stops only at a record whose key
    // is FAIL_NONE, so the list must end with one; a list that starts with it gives an empty
    // result.
    if (element.failure_systems == nullptr) return out;
    for (const FAILURE_RECORD* r = element.failure_systems; r->key != FAIL_NONE; ++r)
        out.push_back({r->key, failure_action_name(r->action)});
    return out;
}

const std::vector<FailureKeyInfo>& failure_key_table() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<FailureKeyInfo> table = {
        {FAIL_SYSTEM_ADF, "ADF"},
        {FAIL_SYSTEM_COMM1, "COM1"},
        {FAIL_SYSTEM_VOR1, "NAV1"},
        {FAIL_SYSTEM_VOR2, "NAV2"},
        {FAIL_SYSTEM_TRANSPONDER, "transponder"},
        {FAIL_SYSTEM_ELECTRICAL_PANELS, "electrical panels"},
        {FAIL_SYSTEM_ELECTRICAL_AVIONICS, "electrical avionics"},
        {FAIL_SYSTEM_COMM2, "COM2"},
    };
    return table;
}

std::uintptr_t gauge_callback(const GAUGEHDR& gauge) {
    return gauge.gauge_callback != nullptr ? reinterpret_cast<std::uintptr_t>(gauge.gauge_callback) : 0;
}

} // namespace sim
