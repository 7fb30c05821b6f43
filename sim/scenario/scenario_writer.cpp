/*
 * Builds a scenario file as text in one growing string. The constructor writes the head and opens
 * the steps array, then each step method formats one JSON object and passes it to step(), which
 * puts the separator in front. The array stays open until text() or finish() adds the closing
 * lines. The text leaves either whole through text(), or in pieces through drain() between steps
 * and one finish() at the end. The step count outlives a drain, so the first step after one still
 * gets its comma.
 */
#include "sim/scenario/scenario_writer.h"

#include "sim/host/tokens.h"
#include "sim/scenario/scenario.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace sim {

namespace {

// 2^32 - 1, which a double holds exactly, so the comparison in token_value() has no rounding at
// the edge.
constexpr double kLargestWord = 4294967295.0;

const char* const kStepIndent = "    ";
const char* const kEnd        = "  ]\n}\n";

// A token's value as the reader takes it: a decimal-digit token's word in
// hex. A value that is no word is written as a number, which the reader
// refuses or reads as the token's digits, rather than cut to 32 bits.
std::string token_value(int id, double value) {
    const TokenInfo* info = find_token(id);
    // NaN fails both comparisons and goes out as a number. The range test also guards the cast
    // below, since converting a double outside uint32_t is undefined. A Bcd token at 30464.0
    // passes and becomes "0x7700".
    bool word             = value >= 0.0 && value <= kLargestWord && std::floor(value) == value;
    if (info == nullptr || info->kind != TokenKind::Bcd || !word) return trace_number(value);
    // The longest result, two quotes, 0x and eight digits, takes 13 bytes with its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "\"0x%X\"", static_cast<uint32_t>(value));
    return text;
}

// A size above 1 means something follows the brace, so the comma goes before every entry but the
// first, and no values give "{}". Names must differ, as parse_strict_json() refuses a key given
// twice in one object.
std::string named_numbers(const std::vector<std::pair<std::string, double>>& values) {
    std::string out = "{";
    for (const auto& v : values)
        out += (out.size() > 1 ? ", " : "") + json_string(v.first) + ": " + trace_number(v.second);
    return out + "}";
}

template <typename Items, typename Text> std::string list(const Items& items, Text text) {
    std::string out = "[";
    for (const auto& item : items)
        out += (out.size() > 1 ? ", " : "") + text(item);
    return out + "]";
}

// Leaves its object open so that the caller can append more fields. The caller's "}}" then closes
// this object and the step around it.
std::string target(const std::string& gauge, int placement) {
    std::string out = "{\"gauge\": " + json_string(gauge);
    if (placement != 0) out += ", \"placement\": " + std::to_string(placement);
    return out;
}

std::string point(int x, int y) {
    return ", \"x\": " + std::to_string(x) + ", \"y\": " + std::to_string(y);
}

} // namespace

ScenarioWriter::ScenarioWriter(const std::string& note, const std::vector<std::string>& gauges) {
    pending_ = "{\n";
    if (!note.empty()) pending_ += "  \"note\": " + json_string(note) + ",\n";
    pending_ += "  \"gauges\": " + list(gauges, json_string) + ",\n  \"steps\": [\n";
}

// The comma goes in front because a later step may never come, and JSON allows none after the
// last. json must be a complete object.
void ScenarioWriter::step(const std::string& json) {
    pending_ += (steps_ > 0 ? ",\n" : "") + std::string(kStepIndent) + json;
    ++steps_;
}

void ScenarioWriter::tokens(const std::vector<std::pair<int, double>>& values, const std::string& note) {
    std::string out = "{";
    if (!note.empty()) out += "\"note\": " + json_string(note) + ", ";
    out += "\"tokens\": {";
    for (size_t i = 0; i < values.size(); ++i)
        out += (i > 0 ? ", \"" : "\"") + std::to_string(values[i].first) +
               "\": " + token_value(values[i].first, values[i].second);
    step(out + "}}");
}

void ScenarioWriter::vars(const std::vector<std::pair<std::string, double>>& values) {
    step("{\"vars\": " + named_numbers(values) + "}");
}

void ScenarioWriter::sim(const std::vector<std::pair<std::string, double>>& values) {
    step("{\"sim\": " + named_numbers(values) + "}");
}

void ScenarioWriter::fail(const std::set<int>& keys) {
    step("{\"fail\": " + list(keys, [](int k) { return std::to_string(k); }) + "}");
}

void ScenarioWriter::calc_fail(const std::set<std::string>& expressions) {
    step("{\"calc_fail\": " + list(expressions, json_string) + "}");
}

void ScenarioWriter::tick(double tick) {
    step("{\"tick\": " + trace_number(tick) + "}");
}

void ScenarioWriter::update(int count, bool advance) {
    step("{\"update\": " + std::to_string(count) + (advance ? "" : ", \"advance\": 0") + "}");
}

void ScenarioWriter::click(const std::string& gauge, int placement, int x, int y, int hold) {
    step("{\"click\": " + target(gauge, placement) + point(x, y) + ", \"hold\": " + std::to_string(hold) +
         "}}");
}

void ScenarioWriter::hover(const std::string& gauge, int placement, int x, int y) {
    step("{\"hover\": " + target(gauge, placement) + point(x, y) + "}}");
}

void ScenarioWriter::service(const std::string& gauge, int placement, int id) {
    step("{\"service\": " + target(gauge, placement) + ", \"id\": " + std::to_string(id) + "}}");
}

void ScenarioWriter::select(int id) {
    step("{\"select\": " + std::to_string(id) + "}");
}

void ScenarioWriter::light(bool night) {
    step(std::string("{\"light\": ") + (night ? "\"night\"" : "\"day\"") + "}");
}

void ScenarioWriter::unload() {
    step("{\"unload\": true}");
}

void ScenarioWriter::render(const std::string& file) {
    step("{\"render\": " + json_string(file) + "}");
}

// The last step has no line end yet, so one is added before the closing bracket. With no steps,
// the head already ends in one.
std::string ScenarioWriter::text() const {
    return pending_ + (steps_ > 0 ? "\n" : "") + kEnd;
}

void ScenarioWriter::drain(std::ostream& out) {
    out << pending_;
    pending_.clear();
}

void ScenarioWriter::finish(std::ostream& out) {
    drain(out);
    out << (steps_ > 0 ? "\n" : "") << kEnd;
}

} // namespace sim
