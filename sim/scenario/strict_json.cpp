/*
 * Reads JSON in stages: parse_strict_json() checks the size, pre_scan() walks the raw characters
 * for faults the parser would let pass or report without a place, and nlohmann's parser then
 * builds the value. The first fault ends the read and carries a byte offset, where one is known,
 * that TextPositions turns into line and column. The scanners here skip strings whole through
 * string_end() and leave bad syntax to the parser, so the offsets from top_level_array_elements()
 * are meaningful only for text that has parsed.
 */
#include "sim/scenario/strict_json.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>
#include <system_error>

namespace sim {

using nlohmann::json;

TextPositions::TextPositions(const std::string& text) {
    // The first line starts at 0 even in an empty text, so a lookup always finds a line. "a\nbc"
    // gives the starts 0 and 2.
    line_starts_.push_back(0);
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') line_starts_.push_back(i + 1);
}

std::pair<size_t, size_t> TextPositions::line_column(size_t offset) const {
    auto next   = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
    size_t line = static_cast<size_t>(next - line_starts_.begin());
    return {line, offset - line_starts_[line - 1] + 1};
}

std::string TextPositions::at(size_t offset) const {
    auto [line, column] = line_column(offset);
    return std::to_string(line) + ":" + std::to_string(column);
}

static bool is_space(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// The index of the quote that closes the string opening at start, or npos.
static size_t string_end(const std::string& text, size_t start) {
    // A backslash takes the next character with it, so an escaped quote does not end the string.
    for (size_t i = start + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i;
    }
    return std::string::npos;
}

std::vector<size_t> top_level_array_elements(const std::string& text, const std::string& key) {
    std::vector<size_t> offsets;
    int depth      = 0;
    bool after_key = false, inside = false, expect_element = false;
    std::string last_key = {};
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (is_space(c)) continue;
        // Tested before the character is handled, because an opening brace would raise depth to 3
        // and the element's start would be missed. The ']' test keeps an empty array from yielding
        // an element. In {"steps": [{}, 5]} the offsets are 11 and 15.
        if (inside && depth == 2 && expect_element && c != ']') {
            offsets.push_back(i);
            expect_element = false;
        }
        if (c == '"') {
            size_t end = string_end(text, i);
            if (end == std::string::npos) break;
            last_key = text.substr(i + 1, end - i - 1);
            i        = end;
        } else if (c == ':') {
            // String values pass through last_key too, but the string just before a colon is the
            // key. Depth 1 keeps out the same key in a nested object.
            after_key = depth == 1 && last_key == key;
        } else if (c == '{' || c == '[') {
            ++depth;
            if (c == '[' && depth == 2 && after_key) inside = expect_element = true;
            after_key = false;
        } else if (c == '}' || c == ']') {
            --depth;
            if (depth == 1) inside = false;
        } else if (c == ',') {
            if (inside && depth == 2) expect_element = true;
        } else {
            after_key = false;
        }
    }
    return offsets;
}

static bool is_number_char(char c) {
    // The cast matters because isdigit is undefined for a negative char, which bytes above 127 can
    // be.
    return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.' || c == 'e' ||
           c == 'E';
}

// One pass before the parser: the nesting limit, numbers beyond a double, and
// keys given twice in one object.
static bool pre_scan(const std::string& text, const JsonLimits& limits, JsonFault& fault) {
    // One level for each open bracket, so the same key may appear in sibling or nested objects.
    // Arrays get a level too, which counts towards the nesting limit.
    struct Level {
        bool object = false;
        std::set<std::string> keys;
    };
    std::vector<Level> levels;
    std::string last_key;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            size_t end = string_end(text, i);
            if (end == std::string::npos) return true; // the parser names it
            size_t next = end + 1;
            while (next < text.size() && is_space(text[next]))
                ++next;
            if (next < text.size() && text[next] == ':' && !levels.empty() && levels.back().object) {
                last_key = text.substr(i + 1, end - i - 1);
                // Escapes are compared as the text they stand for; a bad one is the parser's to name.
                if (last_key.find('\\') != std::string::npos) {
                    json decoded =
                        json::parse(text.begin() + static_cast<std::ptrdiff_t>(i),
                                    text.begin() + static_cast<std::ptrdiff_t>(end + 1), nullptr, false);
                    if (decoded.is_string()) last_key = decoded.get<std::string>();
                }
                if (!levels.back().keys.insert(last_key).second) {
                    // The offset is that of the second key. The replace handler keeps dump() from
                    // throwing when the key holds invalid UTF-8.
                    fault = {i, "the key " +
                                    json(last_key).dump(-1, ' ', false, json::error_handler_t::replace) +
                                    " is given twice in one object"};
                    return false;
                }
            }
            i = end;
        } else if (c == '{' || c == '[') {
            // Checked before the level is added: with max_depth 2, the third open bracket is
            // refused.
            if (levels.size() >= static_cast<size_t>(limits.max_depth)) {
                fault = {i, "nested deeper than " + std::to_string(limits.max_depth) + " levels"};
                return false;
            }
            levels.push_back({c == '{', {}});
        } else if (c == '}' || c == ']') {
            // A stray closing bracket is passed over here, and the parser reports it.
            if (!levels.empty()) levels.pop_back();
        } else if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
            size_t end = i;
            while (end < text.size() && is_number_char(text[end]))
                ++end;
            double value = 0.0;
            // Only the range matters here: 1e400 is refused, while a malformed run such as 1-2 is
            // left to the parser. The message names the last key seen, which for a number in an
            // array is normally the array's own.
            auto r       = std::from_chars(text.data() + i, text.data() + end, value);
            if (r.ec == std::errc::result_out_of_range) {
                std::string field = last_key.empty() ? std::string() : "\"" + last_key + "\": ";
                fault             = {i, field + text.substr(i, end - i) + " is beyond the range of a number"};
                return false;
            }
            // The loop's ++i then lands on the first character after the number.
            i = end - 1;
        }
    }
    return true;
}

bool parse_strict_json(const std::string& text, const JsonLimits& limits, json& out, JsonFault& fault) {
    return parse_strict_json(text, limits, out, fault, nullptr);
}

bool parse_strict_json(const std::string& text, const JsonLimits& limits, json& out, JsonFault& fault,
                       const json::parser_callback_t& callback) {
    // Comes first so that an oversized text is never scanned. A text of exactly max_bytes is
    // allowed, and the fault has no place because it concerns the whole text.
    if (text.size() > limits.max_bytes) {
        fault = {std::string::npos, "the file has " + std::to_string(text.size()) + " bytes, more than the " +
                                        std::to_string(limits.max_bytes) + " allowed"};
        return false;
    }
    if (!pre_scan(text, limits, fault)) return false;
    try {
        // With a callback, nlohmann's parser looks through the enclosing array
        // at the end of each object for one left out: cheap only when the
        // callback leaves the elements of a long array out.
        out = json::parse(text, callback);
    } catch (const json::parse_error& e) {
        // The parser counts bytes from 1, so one is taken off to get an offset. The message is cut
        // after its first "; ", or kept whole without one. Since parse() threw before the
        // assignment, out keeps its earlier value.
        std::string what = e.what();
        size_t cut       = what.find("; ");
        fault            = {e.byte > 0 ? e.byte - 1 : 0,
                 "not valid JSON: " + (cut == std::string::npos ? what : what.substr(cut + 2)), true};
        return false;
    } catch (const json::exception& e) {
        // Other library errors carry no byte position, so the offset is npos and syntax stays
        // false. This handler must follow the one for parse_error, which derives from the same
        // exception.
        fault = {std::string::npos, std::string("not valid JSON: ") + e.what()};
        return false;
    }
    return true;
}

} // namespace sim
