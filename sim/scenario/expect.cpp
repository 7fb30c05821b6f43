/*
 * Turns the JSON body of an expect step into an Expectation and later compares it with the state a
 * Host holds. Reading is strict: an unknown field, a wrong type or a step that checks nothing ends
 * it with false and a message in error. Checking works the other way round: differences are
 * gathered into one string, and an empty string means that everything held. The two halves share
 * valid_path, which decides in both whether an element key is a tree position or a callback name.
 */
#include "sim/scenario/expect.h"

#include "sim/scenario/scenario.h"
#include "sim/scenario/scenario_values.h"
#include "sim/host/element_inspect.h"
#include "sim/host/function_names.h"

#include <cctype>
#include <cmath>
#include <memory>

namespace sim {

using nlohmann::json;

// Levels are counted with the root, so "1" followed by 31 child steps is the deepest path
// accepted.
constexpr size_t kMaxPathDepth         = 32;
constexpr size_t kMaxCallbackNameBytes = 200;
constexpr int kMaxPlacementIndex       = 1000;
constexpr int kMaxPicture              = 1000;

// Returns false so that a reader can set the message and leave in one statement. The message is
// taken by value, so it may be built from the old contents of error, as the "vars" branch of
// read_expectation does.
static bool fail(std::string& error, std::string message) {
    error = std::move(message);
    return false;
}

// "1", "1.2", "1.2.10": the root is 1, its children from 1.
static bool valid_path(const std::string& path) {
    // digits counts only the digits of the current child step; the root "1" is checked on the next
    // line and never counted.
    size_t depth = 1, digits = 0;
    if (path.rfind("1", 0) != 0 || (path.size() > 1 && path[1] != '.')) return false;
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] == '.') {
            // The first dot follows the uncounted root, so digits is rightly 0 there. At any later
            // dot, 0 digits means an empty step, as in "1..2".
            if (i > 1 && digits == 0) return false;
            digits = 0;
            if (++depth > kMaxPathDepth) return false;
        } else if (path[i] >= '0' && path[i] <= '9' && !(digits == 0 && path[i] == '0') && digits < 4) {
            ++digits;
        } else {
            return false;
        }
    }
    // A bare "1" has no child step to finish; anything longer must end in a digit, so "1." fails.
    // Steps have one to four digits and no leading zero: "1.10" passes, "1.0", "1.02" and
    // "1.12345" do not.
    return path.size() == 1 || digits > 0;
}

static bool read_bool(const json& j, const char* field, std::optional<bool>& out, std::string& error) {
    if (!j.is_boolean()) return fail(error, std::string(field) + " is true or false, not " + json_text(j));
    out = j.get<bool>();
    return true;
}

// A callback name as the module's symbol table gives it: a C++ identifier,
// perhaps qualified ("ns::f").
static bool valid_callback_name(const std::string& name) {
    // Refusing a leading digit keeps names and tree positions apart: a valid position starts with
    // "1", so no key can pass both tests.
    if (name.empty() || name.size() > kMaxCallbackNameBytes ||
        std::isdigit(static_cast<unsigned char>(name[0])))
        return false;
    // The cast matters because passing a negative char to isalnum is undefined behaviour.
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != ':') return false;
    return true;
}

static bool read_element(const std::string& path, const json& body, ElementExpectation& e,
                         std::string& error) {
    if (!valid_path(path) && !valid_callback_name(path))
        return fail(error, "\"" + path +
                               "\" is not a tree position such as \"1\" or \"1.2\", nor a callback name "
                               "such as \"adf_frequency_text\"");
    e.path = path;
    // An empty object is refused because it would name an element without checking anything about
    // it.
    if (!body.is_object() || body.empty())
        return fail(error,
                    "element " + path +
                        " takes an object of \"value\", \"text\", \"hidden\", \"drawn\" or \"picture\"");
    for (auto it = body.begin(); it != body.end(); ++it) {
        const std::string& k = it.key();
        std::string why;
        if (k == "value") {
            // Set before the null test so that three cases stay distinct: no "value" field means
            // the value is not checked, null means the element must have no value, and a number
            // means it must have exactly that one.
            e.value_given = true;
            if (it->is_null()) continue;
            double v = 0.0;
            if (!read_number(*it, v, why)) return fail(error, "element " + path + " value: " + why);
            e.value = v;
        } else if (k == "text") {
            if (!it->is_string()) return fail(error, "element " + path + " text must be a string");
            e.text = it->get<std::string>();
        } else if (k == "hidden" || k == "drawn") {
            if (!read_bool(*it, k.c_str(), k == "hidden" ? e.hidden : e.drawn, why))
                return fail(error, "element " + path + " " + why);
        } else if (k == "picture") {
            int picture = 0;
            // The lower bound is -1, not 0, so a step can also expect a picture of -1.
            if (!read_int_in(*it, "picture", -1, kMaxPicture, picture, why))
                return fail(error, "element " + path + " " + why);
            e.picture = picture;
        } else {
            return fail(error, "element " + path + ": unknown field \"" + k + "\"");
        }
    }
    return true;
}

// Appends to out without clearing it, so the caller should pass a fresh Expectation. After a false
// return, out may be partly filled.
bool read_expectation(const json& body, Expectation& out, std::string& error) {
    if (!body.is_object()) return fail(error, "expect takes an object with \"elements\" or \"vars\"");
    for (auto it = body.begin(); it != body.end(); ++it) {
        const std::string& k = it.key();
        if (k == "gauge") {
            // An empty name is refused here, which lets the checks after the loop read an empty
            // out.gauge as "not given".
            if (!it->is_string() || it->get_ref<const std::string&>().empty())
                return fail(error, "\"gauge\" must name a gauge");
            out.gauge = it->get<std::string>();
        } else if (k == "placement") {
            if (!read_int_in(*it, "placement", 0, kMaxPlacementIndex, out.placement, error)) return false;
        } else if (k == "elements") {
            if (!it->is_object() || it->empty())
                return fail(error, "\"elements\" takes an object of tree positions");
            for (auto e = it->begin(); e != it->end(); ++e) {
                ElementExpectation element;
                if (!read_element(e.key(), *e, element, error)) return false;
                out.elements.push_back(std::move(element));
            }
        } else if (k == "vars") {
            if (!it->is_object() || it->empty())
                return fail(error, "\"vars\" takes an object of names and values");
            for (auto v = it->begin(); v != it->end(); ++v) {
                double value = 0.0;
                // read_number leaves its reason in error; the prefixed message is complete before
                // fail overwrites error with it.
                if (!read_number(*v, value, error)) return fail(error, v.key() + ": " + error);
                out.vars.emplace_back(v.key(), value);
            }
        } else {
            return fail(error, "unknown field \"" + k +
                                   "\" (expect has \"gauge\", \"placement\", \"elements\" "
                                   "and \"vars\")");
        }
    }
    // These rules span several fields, so they wait until the loop has seen all of them. The json
    // type iterates keys in sorted order, so "elements" comes before "gauge" however the scenario
    // writes them.
    if (out.elements.empty() && out.vars.empty()) return fail(error, "expect checks nothing");
    if (!out.elements.empty() && out.gauge.empty()) return fail(error, "\"elements\" need a \"gauge\"");
    if (out.elements.empty() && !out.gauge.empty()) return fail(error, "\"gauge\" without \"elements\"");
    return true;
}

// Exact comparison with no tolerance: 0.1 + 0.2 does not match 0.3. Two NaNs count as equal,
// though == says otherwise, and 0.0 differs from -0.0, though == says they are equal.
static bool same(double wanted, double got) {
    return (std::isnan(wanted) && std::isnan(got)) ||
           (wanted == got && std::signbit(wanted) == std::signbit(got));
}

static std::string value_text(const std::optional<double>& v) {
    return v ? trace_number(*v) : "null";
}

// Appends one difference and puts "; " before all but the first. For example, "x hidden", "true"
// and "false" give "x hidden: wanted true, got false".
static void differ(std::string& out, const std::string& what, const std::string& wanted,
                   const std::string& got) {
    out += (out.empty() ? "" : "; ") + what + ": wanted " + wanted + ", got " + got;
}

static void check_element(const ElementExpectation& e, const ElementState& s, const std::string& name,
                          std::string& out) {
    std::optional<double> got;
    if (s.has_value) got = s.value;
    // Both sides must agree on whether there is a value at all, and numbers are compared only when
    // both exist. Wanting null from an element that holds 5 is therefore a difference, as is
    // wanting 5 from one without a value.
    if (e.value_given && !(e.value.has_value() == got.has_value() && (!got || same(*e.value, *got))))
        differ(out, name + " value", value_text(e.value), value_text(got));
    if (e.text) {
        // element_text is called for string elements only. For another type even a wanted "" is
        // reported as a difference, not matched against the empty placeholder.
        bool is_text     = s.element->element_type == ELEMENT_TYPE_STRING;
        std::string text = is_text ? element_text(s) : std::string();
        if (!is_text)
            differ(out, name + " text", json_string(*e.text), "no text (not a string element)");
        else if (text != *e.text)
            differ(out, name + " text", json_string(*e.text), json_string(text));
    }
    auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
    if (e.hidden && *e.hidden != s.hidden) differ(out, name + " hidden", flag(*e.hidden), flag(s.hidden));
    if (e.drawn && *e.drawn != s.drawn) differ(out, name + " drawn", flag(*e.drawn), flag(s.drawn));
    if (e.picture && *e.picture != s.picture)
        differ(out, name + " picture", std::to_string(*e.picture), std::to_string(s.picture));
}

std::string check_expectation(const Host& host, const Expectation& expectation) {
    std::string out;
    if (!expectation.elements.empty()) {
        std::string gauge = expectation.gauge + " placement " + std::to_string(expectation.placement);
        int p             = host.find_placement(expectation.gauge, expectation.placement);
        // Without the placement no element can be looked up, so this returns at once and the
        // variables are not compared.
        if (p < 0) return gauge + " is not placed by this scenario";
        const Placement& placement = host.placement(static_cast<size_t>(p));
        std::unique_ptr<FunctionNames> names; // read only when a step names a callback
        for (const ElementExpectation& e : expectation.elements) {
            const ElementState* state = nullptr;
            bool by_position          = valid_path(e.path);
            // Built at most once per call and then shared by the remaining elements that are named
            // by callback.
            if (!by_position && !names) names = std::make_unique<FunctionNames>();
            for (const ElementState& s : placement.elements) {
                // The first match in the order of placement.elements wins, so when several
                // elements use the same callback only the first is checked.
                if (state != nullptr) break;
                if (by_position) {
                    if (s.path == e.path) state = &s;
                    continue;
                }
                for (std::uintptr_t callback : element_callbacks(*s.element))
                    if (names->name_of(callback) == e.path) state = &s;
            }
            // A missing element is recorded as a difference and the loop goes on, so one run
            // reports the other elements and the variables too. An element found by callback name
            // has its tree position added in brackets, to show which one was compared.
            if (state == nullptr)
                differ(out, gauge + " element " + e.path, "an element",
                       by_position
                           ? "none at that position"
                           : "no element with that callback (names come from the module's symbol table)");
            else
                check_element(e, *state,
                              gauge + " element " + e.path + (by_position ? "" : " (" + state->path + ")"),
                              out);
        }
    }
    for (const auto& v : expectation.vars) {
        double got = 0.0;
        // An unknown variable is reported separately, so the initial 0.0 in got can't pass for a
        // real value when the step expects 0.
        if (!host.var(v.first, got))
            differ(out, "variable " + v.first, trace_number(v.second), "no such variable");
        else if (!same(v.second, got))
            differ(out, "variable " + v.first, trace_number(v.second), trace_number(got));
    }
    return out;
}

} // namespace sim
