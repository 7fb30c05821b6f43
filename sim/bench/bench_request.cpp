/*
 * Screens a request by its text alone: host_refusal compares the Host header with the addresses
 * the bench answers to, is_json_type looks at the declared type, and nests_within scans the body's
 * brackets. The functions share no state and need no order among themselves. Header text is
 * trimmed and lowercased before it is compared, so case and surrounding blanks make no difference.
 */
#include "sim/bench/bench_request.h"

#include <algorithm>
#include <cctype>

namespace sim {

namespace {

std::string lower(std::string text) {
    // tolower is undefined for negative values, which a plain char can hold, so each byte passes
    // as unsigned char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text) {
    const char* blanks = " \t";
    size_t first       = text.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool wildcard(const std::string& bind) {
    return bind.empty() || bind == "0.0.0.0" || bind == "::" || bind == "[::]";
}

} // namespace

std::string host_refusal(const std::string& host, int port, const std::string& bind) {
    const std::string p     = ":" + std::to_string(port);
    std::string names[]     = {"127.0.0.1", "localhost", "[::1]", ""};
    // An IPv6 address stands in brackets before a port: "fe80::1" with port 8080 is compared as
    // "[fe80::1]:8080".
    const std::string bound = bind.find(':') != std::string::npos ? "[" + bind + "]" : bind;
    // The fourth name stays empty for a wildcard or a repeat of the first three, and the loop and
    // the message both skip it.
    if (!wildcard(bind) && std::find(names, names + 3, lower(bound)) == names + 3) names[3] = bound;
    const std::string given = lower(trimmed(host));
    for (const std::string& name : names)
        if (!name.empty() && given == lower(name) + p) return "";
    std::string message = "the bench answers requests addressed to 127.0.0.1" + p + ", localhost" + p +
                          " or [::1]" + p + (names[3].empty() ? "" : " or " + names[3] + p) + ", not ";
    return message + (host.empty() ? "a request without a Host header" : shown(nlohmann::json(host)));
}

bool is_json_type(const std::string& content_type) {
    return lower(trimmed(content_type.substr(0, content_type.find(';')))) == "application/json";
}

bool nests_within(const std::string& text, std::size_t max_depth) {
    std::size_t depth = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // With max_depth 2, "[[1]]" passes and "[[[1]]]" fails at its third bracket.
            if (++depth > max_depth) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

} // namespace sim
