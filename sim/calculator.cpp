/*
 * Recognizes the expression forms by shape alone and splits a match into name, unit and, for a
 * write, a number; parse_expression tries the forms in turn and leaves the bracketed part to
 * parse_reference.
 */
#include "sim/calculator.h"

#include <cstdlib>

namespace sim {

static std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Parses "(P:NAME, unit)" where P is the given prefix (">L", "L" or "A").
static bool parse_reference(const std::string& text, const std::string& prefix, std::string& name,
                            std::string& unit) {
    std::string t = trim(text);
    // The size test keeps the length in the substr below from wrapping. For "(L:X, bool)", 11
    // characters, inner starts at 3 and takes 7, which gives "X, bool".
    if (t.size() < prefix.size() + 3 || t.front() != '(' || t.back() != ')') return false;
    if (t.compare(1, prefix.size() + 1, prefix + ":") != 0) return false;
    std::string inner = t.substr(prefix.size() + 2, t.size() - prefix.size() - 3);
    size_t comma      = inner.find(',');
    if (comma == std::string::npos) return false;
    name = trim(inner.substr(0, comma));
    unit = trim(inner.substr(comma + 1));
    return !name.empty() && !unit.empty() && name.find_first_of("()") == std::string::npos &&
           unit.find_first_of("(),") == std::string::npos;
}

bool parse_expression(const std::string& text, Expression& out) {
    std::string t = trim(text);
    if (parse_reference(t, "L", out.name, out.unit)) {
        out.kind = Expression::Kind::ReadPanelVariable;
        return true;
    }
    if (parse_reference(t, "A", out.name, out.unit)) {
        out.kind = Expression::Kind::ReadSimVariable;
        return true;
    }
    // Only a write is left, so a number has to stand before the bracket: "1 (>L:X, bool)" gives 1.
    size_t open = t.find('(');
    if (open == std::string::npos || open == 0) return false;
    std::string number = trim(t.substr(0, open));
    char* end          = nullptr;
    double value       = std::strtod(number.c_str(), &end);
    // strtod stops at the first character it cannot use; anything left over, as in "1x", fails the
    // parse.
    if (number.empty() || end == nullptr || *end != '\0') return false;
    if (!parse_reference(t.substr(open), ">L", out.name, out.unit)) return false;
    out.kind  = Expression::Kind::WritePanelVariable;
    out.value = value;
    return true;
}

} // namespace sim
