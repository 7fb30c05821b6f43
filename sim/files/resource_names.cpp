/*
 * Picks names out of resource scripts and headers by matching one line at a time against a regular
 * expression. No preprocessing takes place, so conditionals and continued lines have no effect.
 */
#include "sim/files/resource_names.h"

#include <regex>
#include <sstream>

namespace sim {

namespace {

// Calls f with every line of text, less a carriage return at its end.
template <typename F> void for_each_line(const std::string& text, F f) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        f(line);
    }
}

} // namespace

std::vector<std::string> resource_script_headers(const std::string& script) {
    // The whole line must match: an include in angle brackets, or one followed by a comment, is
    // passed over.
    static const std::regex include_line(R"re(^\s*#\s*include\s+"([^"]+)"\s*$)re");
    std::vector<std::string> headers;
    for_each_line(script, [&](const std::string& line) {
        std::smatch m;
        if (std::regex_match(line, m, include_line)) headers.push_back(m[1].str());
    });
    return headers;
}

void resource_header_names(const std::string& header, std::map<std::string, std::string>& names) {
    // Only plain decimal digits count: 101 is taken, 0x65 and (101) are not.
    static const std::regex define_line(R"(^\s*#\s*define\s+([A-Za-z_]\w*)\s+(\d+)\s*(/\*.*\*/|//.*)?\s*$)");
    for_each_line(header, [&](const std::string& line) {
        std::smatch m;
        if (std::regex_match(line, m, define_line)) names.emplace(m[1].str(), m[2].str());
    });
}

} // namespace sim
