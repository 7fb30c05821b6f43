// Strict reading of a JSON document that comes from outside: a size and a
// nesting limit checked before parsing, numbers that a double can hold, no
// key given twice in one object, and line:column positions from one table of
// line starts, so that reporting stays linear in the size of the text.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace sim {

struct JsonLimits {
    size_t max_bytes = 0;
    int max_depth    = 0;
};

// Line and column (both from 1) of byte offsets into one text.
class TextPositions {
  public:
    explicit TextPositions(const std::string& text);
    std::string at(size_t offset) const; // "LINE:COLUMN"
    std::pair<size_t, size_t> line_column(size_t offset) const;

  private:
    std::vector<size_t> line_starts_;
};

struct JsonFault {
    size_t offset = 0; // where in the text, or npos when no place is known
    std::string message;
    bool syntax = false; // not JSON at all, as the parser found
};

// Byte offsets of the elements of the array under the top-level key, in order.
std::vector<size_t> top_level_array_elements(const std::string& text, const std::string& key);

// Parses text into out. On a fault, false with what is wrong and where.
bool parse_strict_json(const std::string& text, const JsonLimits& limits, nlohmann::json& out,
                       JsonFault& fault);
// The same with the parser's callback, which sees each value as it is read and
// may leave it out of out (returning false), so that a long list need not be
// kept whole.
bool parse_strict_json(const std::string& text, const JsonLimits& limits, nlohmann::json& out,
                       JsonFault& fault, const nlohmann::json::parser_callback_t& callback);

} // namespace sim
