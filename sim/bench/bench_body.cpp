/*
 * Turns a request's JSON body into checked values, or throws a BadRequest that says what was
 * wrong. parse_body yields the tree, object_body and only_fields check its shape, and the field
 * readers then take numbers and booleans out of it. named_values builds on object_body, check_name
 * and number to read a body of variables, and check_variable_count weighs the result against what
 * is already held. Nothing here keeps state between calls.
 */
#include "sim/bench/bench_body.h"

#include "sim/bench/bench_request.h"

#include <charconv>
#include <cmath>

namespace sim {

using nlohmann::json;

json parse_body(const std::string& body) {
    if (body.empty()) return nullptr;
    // The depth is measured on the raw text, so a body nested too deeply is refused before any
    // tree is built.
    if (!nests_within(body, kMaxDepth))
        throw BadRequest{"the body nests deeper than " + std::to_string(kMaxDepth) + " levels"};
    try {
        return json::parse(body);
    } catch (const json::exception& e) { // a syntax error, or a number beyond a double
        std::string what = e.what();
        // The library's messages open with a bracketed exception tag; only the text after the
        // first "] " is passed on.
        size_t cut       = what.find("] ");
        throw BadRequest{"the body is not valid JSON: " +
                         (cut == std::string::npos ? what : what.substr(cut + 2))};
    }
}

// Returns the same reference it was given, so the result lives only as long as the caller's body.
const json& object_body(const json& body, const std::string& what) {
    if (!body.is_object()) throw BadRequest{what + " takes a JSON object, not " + shown(body)};
    return body;
}

// Call after object_body, because key() works only on an object's iterator. A null body has
// nothing to iterate and passes.
void only_fields(const json& body, std::initializer_list<const char*> fields) {
    for (auto it = body.begin(); it != body.end(); ++it) {
        bool known = false;
        for (const char* f : fields)
            known = known || it.key() == f;
        if (known) continue;
        std::string list;
        for (const char* f : fields)
            list += std::string(list.empty() ? "" : ", ") + "\"" + f + "\"";
        throw BadRequest{"unknown field " + shown(json(it.key())) + " (expected " + list + ")"};
    }
}

bool parse_whole(const std::string& text, long long& out) {
    // A lone "-" leaves zero digits and is refused. Ten digits at most reach 9999999999, which a
    // long long holds.
    size_t digits = text.size() - (text.empty() || text[0] != '-' ? 0 : 1);
    if (digits == 0 || digits > 10) return false;
    auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    // The end pointer check refuses trailing text: "12a" stops after 12, so the result is false
    // although out has been written.
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

std::string range_text(long long lo, long long hi) {
    return "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
}

int whole_number(const json& j, const std::string& what, int lo, int hi) {
    bool ok = false;
    int v   = 0;
    // Unsigned values are compared with hi as unsigned, so a huge one cannot wrap to a negative;
    // lo is left to the final test.
    if (j.is_number_unsigned()) {
        ok = hi >= 0 && j.get<unsigned long long>() <= static_cast<unsigned long long>(hi);
        if (ok) v = static_cast<int>(j.get<unsigned long long>());
    } else if (j.is_number_integer()) {
        ok = j.get<long long>() >= lo && j.get<long long>() <= hi;
        if (ok) v = static_cast<int>(j.get<long long>());
    } else if (j.is_number_float()) {
        double d = j.get<double>();
        // With limits 0 to 10, 5.0 is taken as 5 and 5.5 is refused. The range is tested before
        // the cast, which is undefined for a double outside int.
        ok       = d == std::floor(d) && d >= lo && d <= hi;
        if (ok) v = static_cast<int>(d);
    }
    if (!ok || v < lo || v > hi)
        throw BadRequest{what + " must be " + range_text(lo, hi) + ", not " + shown(j)};
    return v;
}

int required_int(const json& body, const char* field, int lo, int hi) {
    // Must come first, since operator[] on a const object requires the key to exist.
    if (!body.contains(field)) throw BadRequest{std::string("\"") + field + "\" is needed"};
    return whole_number(body[field], std::string("\"") + field + "\"", lo, hi);
}

double number(const json& j, const std::string& what) {
    if (!j.is_number()) throw BadRequest{what + " must be a number, not " + shown(j)};
    return j.get<double>();
}

bool boolean(const json& j, const std::string& what) {
    if (!j.is_boolean()) throw BadRequest{what + " must be true or false, not " + shown(j)};
    return j.get<bool>();
}

void check_name(const std::string& name, bool sim_variable) {
    bool ok = !name.empty() && name.size() <= kMaxNameLength;
    for (char c : name) {
        // Explicit ASCII ranges keep the test independent of locale and refuse each byte of a
        // multibyte character.
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        ok          = ok && (letter || (sim_variable && (c == ' ' || c == ':' || c == '.')));
    }
    if (!ok)
        throw BadRequest{std::string(sim_variable ? "sim" : "panel") + " variable name " + shown(json(name)) +
                         " must be 1 to " + std::to_string(kMaxNameLength) + " letters, digits or _" +
                         (sim_variable ? ", spaces, ':' or '.'" : "")};
}

std::vector<std::pair<std::string, double>> named_values(const json& body, bool sim_variables) {
    object_body(body, "the body");
    std::vector<std::pair<std::string, double>> values;
    for (auto it = body.begin(); it != body.end(); ++it) {
        check_name(it.key(), sim_variables);
        values.emplace_back(it.key(), number(it.value(), it.key()));
    }
    return values;
}

void check_variable_count(const std::map<std::string, double>& held,
                          const std::vector<std::pair<std::string, double>>& values, bool sim_variables) {
    size_t fresh = 0;
    for (const auto& v : values)
        fresh += held.count(v.first) == 0 ? 1 : 0;
    // With 998 held, two new names reach 1000 and pass, while three make 1001 and are refused.
    // Each new entry in values counts, so names must not repeat.
    if (fresh == 0 || held.size() + fresh <= kMaxVariables) return;
    const std::string kind = sim_variables ? "sim" : "panel";
    throw BadRequest{"the bench holds at most " + std::to_string(kMaxVariables) + " " + kind +
                         " variables; " + std::to_string(held.size()) + " are held and the body names " +
                         std::to_string(fresh) + " new ones",
                     409};
}

} // namespace sim
