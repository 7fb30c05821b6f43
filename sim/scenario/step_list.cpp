/*
 * Packs each Step into a fixed-size record plus entries in pools that all steps share, and builds
 * a whole Step again on each read. push_back() and operator[] switch over the same kinds and must
 * mirror each other: a field that one stores and the other does not read back is lost without a
 * message. Records refer to the pools by index, not by pointer, so they stay valid when a pool
 * grows and moves.
 */
#include "sim/scenario/step_list.h"

#include <limits>
#include <stdexcept>

namespace sim {

// Pools are indexed by 32 bits; a scenario within its limits stays far below.
static uint32_t index32(size_t n) {
    // Without this check the cast would wrap: entry 2^32 would become index 0 and refer to the
    // first entry of the pool.
    if (n > std::numeric_limits<uint32_t>::max()) throw std::length_error("a step list holds 2^32 entries");
    return static_cast<uint32_t>(n);
}

// Gives equal names one index, the slot where the name was first stored. Adding "RadioTrans",
// "FuelFlow" and "RadioTrans" again gives 0, 1 and 0.
uint32_t StepList::name_index(const std::string& name) {
    auto found = name_indexes_.find(name);
    if (found != name_indexes_.end()) return found->second;
    uint32_t index = index32(names_.size());
    names_.push_back(name);
    name_indexes_.emplace(name, index);
    return index;
}

void StepList::push_back(const Step& step, TextPlace place) {
    Record r;
    // The plain numbers are copied whatever the kind, which is why Tick, Select and Unload need
    // nothing more in the switch.
    r.kind      = step.kind;
    r.place     = place;
    r.count     = step.count;
    r.placement = step.placement;
    r.x         = step.x;
    r.y         = step.y;
    r.hold      = step.hold;
    r.number    = step.number;
    switch (step.kind) {
    case Step::Kind::Tokens:
        // Taken before the insert, the pool's size is where the new span starts: two tokens added
        // to a pool of five give first 5 and size 2. An empty list gives size 0 and reads back
        // empty.
        r.first = index32(tokens_.size());
        tokens_.insert(tokens_.end(), step.tokens.begin(), step.tokens.end());
        r.size = index32(step.tokens.size());
        break;
    case Step::Kind::Vars:
    case Step::Kind::Sim:
        r.first = index32(values_.size());
        // name_index() may add to names_ but never to values_, so the step's entries stay next to
        // each other as one span.
        for (const auto& v : step.values)
            values_.emplace_back(name_index(v.first), v.second);
        r.size = index32(step.values.size());
        break;
    case Step::Kind::Fail:
        r.first = index32(keys_.size());
        keys_.insert(keys_.end(), step.keys.begin(), step.keys.end());
        r.size = index32(step.keys.size());
        break;
    case Step::Kind::CalcFail:
        r.first = index32(expressions_.size());
        for (const std::string& e : step.expressions)
            expressions_.push_back(name_index(e));
        r.size = index32(step.expressions.size());
        break;
    case Step::Kind::Update:
        r.flag = step.advance;
        break;
    case Step::Kind::Light:
        r.flag = step.night;
        break;
    case Step::Kind::Click:
    case Step::Kind::Hover:
    case Step::Kind::Service:
        // Here first is an index into names_, not the start of a span, and size stays 0.
        r.first = name_index(step.gauge);
        break;
    case Step::Kind::Render:
        r.first = name_index(step.file);
        break;
    case Step::Kind::Expect:
        r.first = index32(expectations_.size());
        expectations_.push_back(step.expect);
        break;
    case Step::Kind::Tick:
    case Step::Kind::Select:
    case Step::Kind::Unload:
        break;
    }
    // The record goes in last, so if a pool or index32() throws, no record refers to a half-stored
    // list.
    records_.push_back(r);
}

std::string step_where(const std::string& file, TextPlace place, size_t index) {
    std::string at = file;
    if (place.line != 0) at += ":" + std::to_string(place.line) + ":" + std::to_string(place.column);
    return at + ": step " + std::to_string(index + 1);
}

// i must be below size(). The result is a fresh copy, so changing it leaves the list as it was.
Step StepList::operator[](size_t i) const {
    const Record& r = records_[i];
    Step step;
    step.kind      = r.kind;
    step.where     = step_where(file_, r.place, i);
    step.count     = r.count;
    step.placement = r.placement;
    step.x         = r.x;
    step.y         = r.y;
    step.hold      = r.hold;
    step.number    = r.number;
    switch (r.kind) {
    case Step::Kind::Tokens:
        step.tokens.assign(tokens_.begin() + r.first, tokens_.begin() + r.first + r.size);
        break;
    case Step::Kind::Vars:
    case Step::Kind::Sim:
        for (uint32_t k = r.first; k < r.first + r.size; ++k)
            step.values.emplace_back(names_[values_[k].first], values_[k].second);
        break;
    case Step::Kind::Fail:
        step.keys.assign(keys_.begin() + r.first, keys_.begin() + r.first + r.size);
        break;
    case Step::Kind::CalcFail:
        for (uint32_t k = r.first; k < r.first + r.size; ++k)
            step.expressions.push_back(names_[expressions_[k]]);
        break;
    case Step::Kind::Update:
        step.advance = r.flag;
        break;
    case Step::Kind::Light:
        step.night = r.flag;
        break;
    case Step::Kind::Click:
    case Step::Kind::Hover:
    case Step::Kind::Service:
        step.gauge = names_[r.first];
        break;
    case Step::Kind::Render:
        step.file = names_[r.first];
        break;
    case Step::Kind::Expect:
        step.expect = expectations_[r.first];
        break;
    case Step::Kind::Tick:
    case Step::Kind::Select:
    case Step::Kind::Unload:
        break;
    }
    return step;
}

} // namespace sim
