/*
 * Checks that a module leaves its own records as they were and produces values its elements can
 * show. The constructor copies the gauge headers and element records and leases the module a
 * function table whose calculator entry leads back here. Calls through that entry go on to the
 * host and then to saw(), which collects the expressions, the variable names and the latest
 * results. check() compares the placed gauges with the copies and judges the element values, icons
 * partly by those results. One global pointer connects the calculator entry to the watch, so only
 * one watch may exist at a time.
 */
#include "sim/check/watch.h"

#include "sim/host/calculator.h"
#include "sim/host/element_tree.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace sim {

// The function table has no context argument: its calculator entry reaches
// the one watch that is installed.
static ModuleWatch* g_watch = nullptr;

namespace {

size_t record_size(const ELEMENT_HEADER* e) {
    switch (e->element_type) {
    case ELEMENT_TYPE_MOVING_IMAGE:
        return sizeof(ELEMENT_MOVING_IMAGE);
    case ELEMENT_TYPE_ICON:
        return sizeof(ELEMENT_ICON);
    case ELEMENT_TYPE_STRING:
        return sizeof(ELEMENT_STRING);
    default:
        // For any other type only the common header is known to be there, so nothing beyond it is
        // read.
        return sizeof(ELEMENT_HEADER);
    }
}

// The largest element record.
constexpr size_t kRecordLimit = std::max(
    {sizeof(ELEMENT_HEADER), sizeof(ELEMENT_MOVING_IMAGE), sizeof(ELEMENT_ICON), sizeof(ELEMENT_STRING)});

void clear_bytes(unsigned char* bytes, size_t offset, size_t size) {
    std::memset(bytes + offset, 0, size);
}

// A source record's token is the module's; its value and the pointer and type
// fields are the host's.
void clear_var(unsigned char* bytes, size_t offset) {
    clear_bytes(bytes, offset + offsetof(MODULE_VAR, var_ptr), sizeof(void*));
    clear_bytes(bytes, offset + offsetof(MODULE_VAR, var_type), sizeof(UINT32));
    clear_bytes(bytes, offset + offsetof(MODULE_VAR, var_value), sizeof(VAR_VALUE));
    clear_bytes(bytes, offset + offsetof(MODULE_VAR, var_old), sizeof(VAR_VALUE));
}

// The bytes of an element record that neither the host nor a callback may
// change, into bytes (kRecordLimit long); returns their count.
size_t fixed_bytes(const ELEMENT_HEADER* e, unsigned char* bytes) {
    size_t size = record_size(e);
    std::memcpy(bytes, e, size);
    // The hidden flag is masked out, so an element compares equal whether it is shown or not,
    // while a change to any other flag is caught.
    FLAGS32 flags = e->image_flags & ~IMAGE_HIDDEN;
    std::memcpy(bytes + offsetof(ELEMENT_HEADER, image_flags), &flags, sizeof flags);
    switch (e->element_type) {
    case ELEMENT_TYPE_MOVING_IMAGE:
        clear_var(bytes, offsetof(ELEMENT_MOVING_IMAGE, source_var_x));
        clear_var(bytes, offsetof(ELEMENT_MOVING_IMAGE, source_var_y));
        break;
    case ELEMENT_TYPE_ICON:
        clear_var(bytes, offsetof(ELEMENT_ICON, source_var));
        break;
    case ELEMENT_TYPE_STRING:
        for (size_t i = 0; i < STRING_SOURCE_COUNT; ++i)
            clear_var(bytes, offsetof(ELEMENT_STRING, source_var) + i * sizeof(MODULE_VAR));
        // Only the pointer is left out here; the text is judged in check_element.
        clear_bytes(bytes, offsetof(ELEMENT_STRING, string), sizeof(char*));
        break;
    default:
        break;
    }
    return size;
}

std::vector<unsigned char> fixed_bytes(const ELEMENT_HEADER* e) {
    unsigned char bytes[kRecordLimit];
    size_t size = fixed_bytes(e, bytes);
    return std::vector<unsigned char>(bytes, bytes + size);
}

bool fixed_bytes_kept(const ELEMENT_HEADER* e, const std::vector<unsigned char>& kept) {
    unsigned char bytes[kRecordLimit];
    size_t size = fixed_bytes(e, bytes);
    // The size goes first: a changed element type can change it, and memcmp must not read past the
    // kept copy. The rest of the local buffer is never filled.
    return size == kept.size() && std::memcmp(bytes, kept.data(), size) == 0;
}

std::vector<unsigned char> header_bytes(const GAUGEHDR* g) {
    // A flat copy: pointers in the header are compared as addresses, not by what they point to.
    const auto* bytes = reinterpret_cast<const unsigned char*>(g);
    return std::vector<unsigned char>(bytes, bytes + sizeof(GAUGEHDR));
}

bool same_value(double a, double b) {
    // Stricter than == for zeros, as 0.0 and -0.0 differ, and looser for NaN, which matches any
    // NaN.
    return a == b ? std::signbit(a) == std::signbit(b) : (std::isnan(a) && std::isnan(b));
}

bool whole_in(double v, double low, double high) {
    // NaN fails the comparisons, so it is never in range.
    return v >= low && v <= high && v == std::floor(v);
}

std::string where(const Placement& p, const ElementState& s) {
    return p.name + " placement " + std::to_string(p.index) + " element " + s.path;
}

// The host's function table with another calculator entry.
PANELS with_calculator(PANELS table, decltype(PANELS::execute_calculator_code) calculator) {
    // The table is passed by value, so the host's own entry stays in place and watched_calculator
    // can forward to it without calling itself.
    table.execute_calculator_code = calculator;
    return table;
}

} // namespace

ModuleWatch::ModuleWatch(Host& host)
    : host_(host), table_(with_calculator(*host.panels(), watched_calculator)),
      lease_(host.module(), &table_) {
    g_watch = this;
    std::set<int> keys, selections;
    for (GAUGEHDR* const* g = host.module().linkage()->gauge_header_ptr; *g != nullptr; ++g) {
        fixed_[*g] = header_bytes(*g);
        // A tree past the walk's limits is one the host refuses to place.
        for_each_element(*(*g)->elements_list, [&](ELEMENT_HEADER* e, const std::string&) {
            // An element reached a second time is already copied, and its keys and selections are
            // already collected.
            if (fixed_.count(e) != 0) return;
            fixed_[e] = fixed_bytes(e);
            // A record with key 0 ends the list, just as a seq_id of 0 ends the sequence below.
            if (e->failure_systems != nullptr)
                for (const FAILURE_RECORD* r = e->failure_systems; r->key != 0; ++r)
                    keys.insert(r->key);
            if (e->element_type == ELEMENT_TYPE_STRING) {
                const SEQ_REC* q = reinterpret_cast<const ELEMENT_STRING*>(e)->seq;
                for (; q != nullptr && q->seq_id != 0; ++q)
                    selections.insert(q->seq_id);
            }
        });
    }
    // Coming from sets, both lists are sorted and free of duplicates, so an index drawn from a
    // seed means the same entry on every run.
    failure_keys_.assign(keys.begin(), keys.end());
    selections_.assign(selections.begin(), selections.end());
}

// Forgets what was learned from running the module but keeps the record copies, failure keys and
// selections. The maps hold positions in results_, so they have to be emptied together with it;
// addresses from before may hold other text afterwards.
void ModuleWatch::restart() {
    lease_.renew();
    by_address_.clear();
    by_text_.clear();
    expressions_.clear();
    results_.clear();
    panel_variables_.clear();
    sim_variables_.clear();
    last_icon_value_.clear();
}

ModuleWatch::~ModuleWatch() {
    g_watch = nullptr;
}

BOOL HOSTCALL ModuleWatch::watched_calculator(PCSTRINGZ code, FLOAT64* fvalue, SINT32* ivalue,
                                              PCSTRINGZ* svalue) {
    // The host answers first, so that saw() finds the result already written to fvalue.
    BOOL ok = g_watch->host_.panels()->execute_calculator_code(code, fvalue, ivalue, svalue);
    g_watch->saw(code, ok, fvalue);
    return ok;
}

void ModuleWatch::saw(PCSTRINGZ code, BOOL ok, const FLOAT64* fvalue) {
    if (code == nullptr) return;
    size_t index = 0;
    // The address is a shortcut for repeated calls and relies on the text there staying the same
    // until restart(). The lookup by text lets equal expressions at different addresses share one
    // entry.
    auto known   = by_address_.find(code);
    if (known != by_address_.end()) {
        index = known->second;
    } else {
        auto found = by_text_.find(code);
        if (found != by_text_.end()) {
            index = found->second;
        } else {
            // expressions_ and results_ grow together, so one index serves both.
            index = expressions_.size();
            expressions_.push_back(code);
            by_text_.emplace(code, index);
            // Inside this class the plain name is the watch's own record of reads and results;
            // sim::Expression is the parsed form. A written variable is listed among the panel
            // variables too, and a text that does not parse adds no name.
            Expression e;
            sim::Expression parsed;
            if (parse_expression(code, parsed)) {
                e.read = parsed.kind != sim::Expression::Kind::WritePanelVariable;
                std::vector<std::string>& names =
                    parsed.kind == sim::Expression::Kind::ReadSimVariable ? sim_variables_ : panel_variables_;
                if (std::find(names.begin(), names.end(), parsed.name) == names.end())
                    names.push_back(parsed.name);
            }
            results_.push_back(e);
        }
        by_address_.emplace(code, index);
    }
    Expression& e = results_[index];
    // Only the latest successful read counts: after a 3, a failed call leaves the 3 in place,
    // while a new 5 replaces it.
    if (ok != 0 && e.read && fvalue != nullptr) {
        e.has_result = true;
        e.result     = *fvalue;
    }
}

bool ModuleWatch::read_value_held(double v) const {
    for (const Expression& e : results_)
        if (e.has_result && same_value(e.result, v)) return true;
    return false;
}

bool ModuleWatch::check_element(size_t placement, size_t index, std::string& error) {
    const Placement& p      = host_.placement(placement);
    const ElementState& s   = p.elements[index];
    const ELEMENT_HEADER* e = s.element;
    switch (e->element_type) {
    case ELEMENT_TYPE_MOVING_IMAGE:
        // A drum passes with 0 to 15, so 12 is accepted while 7.5 and NaN are not.
        if (s.has_value && !whole_in(s.value, 0.0, 15.0)) {
            error = where(p, s) + ": drum value " + std::to_string(s.value) + " is no digit nibble";
            return false;
        }
        break;
    case ELEMENT_TYPE_ICON: {
        // Icons driven by a token are not judged, only those whose source record has id 0.
        if (!s.has_value || reinterpret_cast<const ELEMENT_ICON*>(e)->source_var.id != 0) break;
        // A frozen icon keeps the value it was checked with.
        auto key  = std::make_pair(placement, index);
        // The expression may have moved on since: an icon accepted with 7 because the module read
        // 7 still passes when the read now gives 2. The key holds the placement because one
        // element record can be placed more than once.
        auto last = last_icon_value_.find(key);
        if (last != last_icon_value_.end() && same_value(last->second, s.value)) break;
        last_icon_value_[key] = s.value;
        int count             = reinterpret_cast<const ELEMENT_ICON*>(e)->num_icons;
        // With 3 pictures, -1, 0, 1 and 2 pass; anything else must equal a value the module last
        // read.
        if (!whole_in(s.value, -1.0, count - 1.0) && !read_value_held(s.value)) {
            error = where(p, s) + ": icon value " + std::to_string(s.value) + " is no picture of " +
                    std::to_string(count) + " and no value the module read";
            return false;
        }
        break;
    }
    case ELEMENT_TYPE_STRING: {
        const void* nul = std::memchr(s.text.data(), '\0', s.text.size());
        if (nul == nullptr) {
            error = where(p, s) + ": text has no NUL inside its buffer of " + std::to_string(s.text.size());
            return false;
        }
        for (const char* c = s.text.data(); c != nul; ++c) {
            // Without the cast, bytes from 0x80 up could be negative and count as control
            // characters. What follows the NUL is not looked at.
            auto byte = static_cast<unsigned char>(*c);
            if (byte < 0x20 || byte == 0x7F) {
                error = where(p, s) + ": text holds the control character " + std::to_string(byte);
                return false;
            }
        }
        break;
    }
    default:
        break;
    }
    auto fixed = fixed_.find(e);
    if (fixed != fixed_.end() && !fixed_bytes_kept(e, fixed->second)) {
        error = where(p, s) + ": the element record changed beyond its hidden flag";
        return false;
    }
    return true;
}

bool ModuleWatch::check(std::string& error) {
    for (size_t i = 0; i < host_.placement_count(); ++i) {
        const Placement& p = host_.placement(i);
        if (p.xml) continue; // the host's own records, not the module's
        // at() throws for a gauge the constructor did not see, so the placed gauges that are not
        // XML must come from the module's table as it was then.
        const std::vector<unsigned char>& header = fixed_.at(p.gauge);
        if (std::memcmp(header.data(), p.gauge, header.size()) != 0) {
            error = p.name + ": the gauge header changed";
            return false;
        }
        for (size_t k = 0; k < p.elements.size(); ++k)
            if (!check_element(i, k, error)) return false;
    }
    return true;
}

} // namespace sim
