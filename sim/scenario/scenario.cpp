/*
 * Turns scenario JSON into a checked list of steps, then drives a host through them, writing the
 * trace, the images and the warnings. While parse_scenario parses the text, StepReader receives
 * the steps through the parser's callback and sends them through parse_step into the step list.
 * run_scenario places the gauges, fetches the steps in order and hands them to run_step, with
 * RunState carrying the renderer, layout and frame writer from one step to the next. Failures
 * travel as a false return plus a message. The frame writer must be finished after the last step,
 * since a frame's failure may show only then.
 */
#include "sim/scenario/scenario.h"

#include "sim/host/calculator.h"
#include "sim/host/key_events.h"
#include "sim/files/output_file.h"
#include "sim/render/panel_compose.h"
#include "sim/render/frame_writer.h"
#include "sim/render/host_render.h"
#include "sim/scenario/scenario_values.h"
#include "sim/scenario/strict_json.h"
#include "sim/files/whole_file.h"
#include "sim/scenario/scenario_step.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>

namespace sim {

using nlohmann::json;

// Sets the message and reports failure, for one-line error returns.
static bool fail(std::string& error, std::string message) {
    error = std::move(message);
    return false;
}

// JSON has no literals for NaN and the infinities, so they go out as quoted strings, in the same
// spellings that read_number accepts.
std::string trace_number(double v) {
    if (std::isnan(v)) return "\"nan\"";
    if (std::isinf(v)) return v > 0 ? "\"inf\"" : "\"-inf\"";
    // "-0" would read back as the integer 0.
    if (v == 0.0 && std::signbit(v)) return "-0.0";
    // Without a precision argument to_chars picks the shortest form that reads back to the same
    // double. That takes at most 24 characters, as in -2.2250738585072014e-308, so the buffer
    // cannot run out and r.ec needs no check.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string json_string(const std::string& s) {
    std::string out = "\"";
    // The loop variable is unsigned so that bytes from 0x80 up compare as large values and print
    // as two hex digits. As a negative char, 0xC3 would count as below 0x20 and be widened to
    // ffffffc3. The output is printable ASCII throughout.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            // Six characters and the terminating null fit in the eight bytes, since a byte has at
            // most two significant hex digits.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The bounds are those of a 32-bit int, so the value that read_int_in stores cannot be cut short.
static bool read_int(const json& j, const char* what, int& out, std::string& error) {
    return read_int_in(j, what, INT32_MIN, INT32_MAX, out, error);
}

// The limit counts bytes, not characters, so a UTF-8 name outside ASCII reaches it sooner. An
// empty name is refused as well.
static bool read_name(const std::string& name, const char* what, std::string& error) {
    if (!name.empty() && name.size() <= kMaxScenarioNameBytes) return true;
    error = std::string(what) + " must have 1 to " + std::to_string(kMaxScenarioNameBytes) + " bytes";
    return false;
}

// Shared by click, hover and service. The caller must have set step.kind already, because it
// decides whether "hold" or "id" is a known field here. Fields are stored as they are read, so a
// refused step may be half filled.
static bool read_placement_target(const json& body, Step& step, bool needs_point, std::string& error) {
    if (!body.is_object()) {
        error = "expected an object with \"gauge\"";
        return false;
    }
    // Unknown fields are refused before anything is read. The later tests for an optional field
    // can then rely on it belonging to this kind: a "hold" in a hover step ends here and does not
    // reach the code that stores it.
    for (auto it = body.begin(); it != body.end(); ++it) {
        const std::string& k = it.key();
        bool known           = k == "gauge" || k == "placement" || (needs_point && (k == "x" || k == "y")) ||
                     (step.kind == Step::Kind::Click && k == "hold") ||
                     (step.kind == Step::Kind::Service && k == "id");
        if (!known) {
            error = "unknown field \"" + k + "\"";
            return false;
        }
    }
    if (!body.contains("gauge") || !body["gauge"].is_string()) {
        error = "\"gauge\" must name a gauge";
        return false;
    }
    step.gauge = body["gauge"].get<std::string>();
    // A missing "placement" leaves the value the Step was created with. The upper bound is one
    // below the gauge limit because placements count from 0.
    if (body.contains("placement") &&
        !read_int_in(body["placement"], "placement", 0, kMaxScenarioGauges - 1, step.placement, error))
        return false;
    if (needs_point) {
        if (!body.contains("x") || !body.contains("y")) {
            error = "\"x\" and \"y\" are needed";
            return false;
        }
        if (!read_int_in(body["x"], "x", -kMaxFaceCoordinate, kMaxFaceCoordinate, step.x, error) ||
            !read_int_in(body["y"], "y", -kMaxFaceCoordinate, kMaxFaceCoordinate, step.y, error))
            return false;
    }
    if (body.contains("hold")) {
        const json& hold = body["hold"];
        // The parser stores a negative whole number as signed and others as unsigned. Testing for
        // a negative first gives -1 a plain message instead of the range text; a fraction or a
        // string goes on to read_int_in and is refused there.
        if (hold.is_number_integer() && !hold.is_number_unsigned() && hold.get<int64_t>() < 0)
            return fail(error, "hold must not be negative");
        if (!read_int_in(body["hold"], "hold", 0, kMaxUpdatesPerStep, step.hold, error)) return false;
    }
    // The event id travels in step.count, the field that also holds the updates of an update step
    // and the value of a select step. run_step reads it according to the kind.
    if (step.kind == Step::Kind::Service) {
        if (!body.contains("id")) {
            error = "\"id\" is needed";
            return false;
        }
        if (!read_int(body["id"], "id", step.count, error)) return false;
    }
    return true;
}

// Finds the one action key first, then reads its body by kind. The step passed in should be fresh,
// since tokens, values, keys and expressions are appended to whatever it holds. After a failure
// its contents are incomplete and should be dropped.
bool parse_step(const json& j, Step& step, std::string& error) {
    if (!j.is_object()) {
        error = "a step must be an object";
        return false;
    }
    static const std::pair<const char*, Step::Kind> kinds[] = {
        {"tokens", Step::Kind::Tokens}, {"vars", Step::Kind::Vars},          {"sim", Step::Kind::Sim},
        {"fail", Step::Kind::Fail},     {"calc_fail", Step::Kind::CalcFail}, {"tick", Step::Kind::Tick},
        {"update", Step::Kind::Update}, {"click", Step::Kind::Click},        {"hover", Step::Kind::Hover},
        {"select", Step::Kind::Select}, {"light", Step::Kind::Light},        {"service", Step::Kind::Service},
        {"unload", Step::Kind::Unload}, {"render", Step::Kind::Render},      {"expect", Step::Kind::Expect},
    };
    std::string key;
    for (auto it = j.begin(); it != j.end(); ++it) {
        // A note is skipped without being looked at. "advance" is a companion of "update" and is
        // read in that case below; on its own it is not skipped, so {"advance": 0} is refused as
        // an unknown step.
        if (it.key() == "note" || (it.key() == "advance" && j.contains("update"))) continue;
        bool known = false;
        for (const auto& k : kinds)
            if (it.key() == k.first) {
                known     = true;
                step.kind = k.second;
            }
        if (!known) {
            error = "unknown step \"" + it.key() + "\"";
            return false;
        }
        // A Step has room for a single kind, so a second action is refused here instead of
        // silently replacing the first. The message names both.
        if (!key.empty()) {
            error = "one step, one action: both \"" + key + "\" and \"" + it.key() + "\"";
            return false;
        }
        key = it.key();
    }
    if (key.empty()) {
        error = "the step has no action";
        return false;
    }
    // Indexing a const json requires that the key exists, which the loop above has established.
    const json& body = j[key];
    switch (step.kind) {
    case Step::Kind::Tokens:
        if (!body.is_object()) return fail(error, "\"tokens\" takes an object of token numbers or names");
        for (auto it = body.begin(); it != body.end(); ++it) {
            const TokenInfo* token = find_scenario_token(it.key());
            if (token == nullptr) {
                // A key of digits alone is shown bare in the message, while a name goes through
                // json_text.
                bool numeric = it.key().find_first_not_of("0123456789") == std::string::npos;
                return fail(error, "unknown token " + (numeric ? it.key() : json_text(it.key())));
            }
            // One entry can append two tokens, as an ADF frequency also sets the extended
            // frequency word. The pairs added from index first onwards are therefore compared with
            // the earlier ones by id. This also catches one token given once by number and once by
            // name, which the JSON keys alone would not show as a duplicate.
            size_t first = step.tokens.size();
            if (!read_token_entry(*token, it.value(), step.tokens, error)) return false;
            for (size_t i = first; i < step.tokens.size(); ++i)
                for (size_t k = 0; k < first; ++k)
                    if (step.tokens[i].first == step.tokens[k].first)
                        return fail(error, "token " + std::to_string(step.tokens[i].first) + " (" +
                                               find_token(step.tokens[i].first)->name +
                                               ") is set twice in one step");
        }
        return true;
    case Step::Kind::Vars:
    case Step::Kind::Sim:
        if (!body.is_object()) return fail(error, "\"" + key + "\" takes an object of names and values");
        for (auto it = body.begin(); it != body.end(); ++it) {
            double v = 0.0;
            if (!read_name(it.key(), "a name", error)) return false;
            // The message from read_number does not say which variable it concerns, so the name is
            // put in front. The new text is built before fail assigns it, so reading error on the
            // right is sound.
            if (!read_number(it.value(), v, error)) return fail(error, it.key() + ": " + error);
            step.values.emplace_back(it.key(), v);
        }
        return true;
    case Step::Kind::Fail:
        // An empty list is accepted and gives the host an empty set at run time. Duplicate keys
        // merge in that set.
        if (!body.is_array()) return fail(error, "\"fail\" takes a list of failure keys");
        for (const json& k : body) {
            int key_number = 0;
            if (!read_int(k, "a failure key", key_number, error)) return false;
            step.keys.push_back(key_number);
        }
        return true;
    case Step::Kind::CalcFail:
        if (!body.is_array()) return fail(error, "\"calc_fail\" takes a list of expression texts");
        for (const json& e : body) {
            // The type is tested before get<std::string>(), which throws on anything but a string.
            if (!e.is_string())
                return fail(error, "\"calc_fail\" entries must be texts, not " + json_text(e));
            if (!read_name(e.get<std::string>(), "an expression text", error)) return false;
            step.expressions.push_back(e.get<std::string>());
        }
        return true;
    case Step::Kind::Tick:
        // The tick goes through read_number, so "nan", "inf" and "0x..." strings are accepted as
        // well as plain numbers.
        return read_number(body, step.number, error);
    case Step::Kind::Update:
        // Caught apart from the range check so that a negative count gets its own short message. A
        // count of 0 is valid and runs nothing.
        if (body.is_number_integer() && !body.is_number_unsigned() && body.get<int64_t>() < 0)
            return fail(error, "update takes a count of 0 or more");
        if (!read_int_in(body, "update", 0, kMaxUpdatesPerStep, step.count, error)) return false;
        // Without "advance" the step keeps its initial setting. It must be the number 0 or 1; true
        // and false are refused because read_int takes whole numbers only.
        if (j.contains("advance")) {
            int a = 1;
            if (!read_int(j["advance"], "advance", a, error)) return false;
            if (a != 0 && a != 1) return fail(error, "advance is 0 or 1");
            step.advance = a == 1;
        }
        return true;
    case Step::Kind::Click:
        return read_placement_target(body, step, true, error);
    case Step::Kind::Hover:
        return read_placement_target(body, step, true, error);
    case Step::Kind::Service:
        return read_placement_target(body, step, false, error);
    case Step::Kind::Select:
        return read_int(body, "select", step.count, error);
    case Step::Kind::Light:
        // Comparing json with a text is simply false for other types, so a number or a list
        // reaches the error below without throwing.
        if (body == "day" || body == "night") {
            step.night = body == "night";
            return true;
        }
        error = "light is \"day\" or \"night\", not " + json_text(body);
        return false;
    case Step::Kind::Unload:
        // Only the boolean passes. The number 1 does not compare equal to true in this JSON
        // library.
        if (body != true) return fail(error, "unload takes true");
        return true;
    case Step::Kind::Render:
        // The order of the two tests matters: get<std::string>() would throw on a body that is not
        // a string.
        if (!body.is_string() || body.get<std::string>().empty())
            return fail(error, "render takes a file name");
        step.file = body.get<std::string>();
        // Checking the name during parsing refuses it before a scenario run has done any work.
        return check_render_name(step.file, error);
    case Step::Kind::Expect:
        return read_expectation(body, step.expect, error);
    }
    return true;
}

// Counts of the steps that run the host, against the limits of one scenario.
static bool check_counts(const Step& step, long long& updates, std::string& error) {
    // The running total spans the whole scenario, and a click adds its held updates. A hundred
    // steps of 100,000 updates reach 10,000,000 exactly and pass; one more update is refused. The
    // total cannot overflow, since a step adds at most 100,000 and reading stops at the first
    // fault.
    updates += step.kind == Step::Kind::Update ? step.count : step.kind == Step::Kind::Click ? step.hold : 0;
    if (updates <= kMaxScenarioUpdates) return true;
    error = "the steps run more than " + std::to_string(kMaxScenarioUpdates) + " updates in all";
    return false;
}

// Reads the elements of the top-level "steps" list as the parser meets them,
// each into the step list and then out of the tree, so that a long scenario
// is never held as JSON. The first fault is kept for after the parse, since a
// fault in the document's syntax or in its other fields is reported first.
class StepReader {
  public:
    // The element offsets are found in a pass over the text before parsing, because the callback
    // is not told where a value starts. They are matched to elements by index. The reader keeps
    // references to the file name and the step list, so both must outlive it.
    StepReader(const std::string& text, const std::string& file_name, StepList& steps)
        : offsets_(top_level_array_elements(text, "steps")), positions_(text), file_(file_name),
          steps_(steps) {
        steps_.set_file(file_name);
        // The reservation is capped at the step limit, so a list of five million elements does not
        // claim memory for steps that will be refused.
        steps_.reserve(std::min(offsets_.size(), kMaxScenarioSteps));
    }

    // nlohmann's parser callback: depth 1 is the top-level object's fields,
    // depth 2 the elements of its lists.
    bool operator()(int depth, json::parse_event_t event, json& parsed) {
        using Event = json::parse_event_t;
        // Without this flag a document whose root is a list could be mistaken for one with fields,
        // since depth alone does not tell the two apart.
        if (depth == 0 && event == Event::object_start) top_level_object_ = true;
        if (depth == 1 && event == Event::key) key_ = parsed.get<std::string>();
        if (depth == 1 && event == Event::array_start) inside_ = top_level_object_ && key_ == "steps";
        if (depth == 1 && event == Event::array_end) inside_ = false;
        // The end events are the ones that deliver a complete object or list. The start events
        // return true below, so the parser goes on to build the contents of the step.
        bool element = inside_ && depth == 2 &&
                       (event == Event::object_end || event == Event::array_end || event == Event::value);
        if (!element) return true;
        read(parsed);
        // Returning false makes the parser drop the element. After the parse root["steps"] is an
        // empty list, which is why parse_scenario asks count() for the number of steps.
        return false;
    }

    size_t count() const { return count_; }
    const std::string& fault() const { return fault_; }
    // "file:line:column: step N" of a place in the text, as far as it is known.
    std::string where(size_t offset, bool with_step) const {
        std::string at = file_;
        if (offset == std::string::npos) return at;
        at += ":" + positions_.at(offset);
        // The offsets rise through the text, so the first start beyond the offset has as many
        // steps before it as the wanted step number. With starts at 20, 50 and 90, offset 60 stops
        // at index 2 and gives step 2. Offset 10 comes before the first start and names no step.
        auto next = std::upper_bound(offsets_.begin(), offsets_.end(), offset);
        if (with_step && next != offsets_.begin()) at += ": step " + std::to_string(next - offsets_.begin());
        return at;
    }

  private:
    void read(const json& j) {
        // Elements are counted even after a fault or beyond the limit, so the message about too
        // many steps can give the true number. They are not parsed or stored then.
        size_t n = count_++;
        if (!fault_.empty() || n >= kMaxScenarioSteps) return;
        TextPlace place;
        // If the first pass found fewer elements than the parser, the place keeps its initial
        // value instead of reading beyond the offsets.
        if (n < offsets_.size()) {
            auto [line, column] = positions_.line_column(offsets_[n]);
            place               = {static_cast<uint32_t>(line), static_cast<uint32_t>(column)};
        }
        Step step;
        std::string why;
        // check_counts runs only for a step that parsed, since count and hold are not dependable
        // otherwise.
        if (!parse_step(j, step, why) || !check_counts(step, updates_, why)) {
            fault_ = step_where(file_, place, n) + ": " + why;
            return;
        }
        steps_.push_back(step, place);
    }

    std::vector<size_t> offsets_;
    TextPositions positions_;
    const std::string& file_;
    StepList& steps_;
    bool top_level_object_ = false, inside_ = false;
    std::string key_;
    size_t count_      = 0;
    long long updates_ = 0;
    std::string fault_;
};

// The steps are read during the parse itself, so by the time the top-level fields are checked they
// have already been consumed. The checks then go from the document's shape through its fields to
// the step count, and the first one that fails supplies the message.
bool parse_scenario(const std::string& text, const std::string& file_name, Scenario& out,
                    std::string& error) {
    out      = Scenario();
    out.file = file_name;
    StepReader reader(text, file_name, out.steps);
    // Any refusal leaves no steps behind.
    auto refuse = [&](std::string message) {
        out.steps = StepList();
        return fail(error, std::move(message));
    };
    json root;
    JsonFault fault;
    // std::ref makes the parser call this very reader. A copied callback would collect the count
    // and the fault in the copy and leave this one at zero steps.
    if (!parse_strict_json(text, {kMaxScenarioBytes, kMaxScenarioDepth}, root, fault, std::ref(reader)))
        // A syntax fault may lie between steps; its line and column say enough.
        return refuse(reader.where(fault.offset, !fault.syntax) + ": " + fault.message);
    if (!root.is_object())
        return refuse(file_name + ": a scenario is an object with \"gauges\" and \"steps\"");
    // Unknown top-level fields are refused, so a misspelt "gauges" is reported by its own name and
    // not merely as a missing list.
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (it.key() != "gauges" && it.key() != "steps" && it.key() != "note" && it.key() != "expect_failure")
            return refuse(file_name + ": unknown field " + json_text(it.key()) +
                          " (a scenario has \"gauges\" and \"steps\")");
    }
    if (root.contains("expect_failure")) {
        const json& expected = root["expect_failure"];
        if (!expected.is_string() || expected.get<std::string>().empty())
            return refuse(file_name + ": \"expect_failure\" is the text of the error the run ends with");
        out.expect_failure = expected.get<std::string>();
    }
    if (!root.contains("gauges") || !root["gauges"].is_array())
        return refuse(file_name + ": \"gauges\" must list the gauges to place");
    if (root["gauges"].size() > kMaxScenarioGauges)
        return refuse(file_name + ": " + std::to_string(root["gauges"].size()) +
                      " gauges; a scenario places at most " + std::to_string(kMaxScenarioGauges));
    for (const json& g : root["gauges"]) {
        if (!g.is_string())
            return refuse(file_name + ": \"gauges\" entries must be gauge names, not " + json_text(g));
        out.gauges.push_back(g.get<std::string>());
    }
    if (!root.contains("steps") || !root["steps"].is_array())
        return refuse(file_name + ": \"steps\" must be a list");
    // The list in root was emptied by the reader, so its size says nothing here. The count comes
    // before the step fault, so an overlong list is reported as such even if one of its steps is
    // wrong too.
    if (reader.count() > kMaxScenarioSteps)
        return refuse(file_name + ": " + std::to_string(reader.count()) + " steps; a scenario has at most " +
                      std::to_string(kMaxScenarioSteps));
    if (!reader.fault().empty()) {
        error = reader.fault();
        return false;
    }
    return true;
}

// The size limit is applied while reading as well as in the parser. The path serves as the file
// name in later messages.
bool load_scenario_file(const std::string& path, Scenario& out, std::string& error) {
    std::string text;
    if (!read_whole_file(path, kMaxScenarioBytes, "scenario", text, error)) return false;
    return parse_scenario(text, path, out, error);
}

// Prints the trace lines as the host reports updates and events.
class TraceWriter : public HostObserver {
  public:
    explicit TraceWriter(std::ostream& out) : out_(out) {}

    // An update gives one line with the tick and the variables, then one line for each element of
    // each placement. They share the update number "u", by which a reader of the trace can join
    // them.
    void on_update(const Host& host) override {
        int u = host.updates_run();
        out_ << "{\"u\":" << u << ",\"tick\":" << trace_number(host.tick()) << ",\"vars\":{";
        bool first = true;
        for (const auto& v : host.vars()) {
            out_ << (first ? "" : ",") << json_string(v.first) << ":" << trace_number(v.second);
            first = false;
        }
        out_ << "}}\n";
        for (size_t i = 0; i < host.placement_count(); ++i) {
            const Placement& p = host.placement(i);
            for (const ElementState& s : p.elements) {
                out_ << "{\"u\":" << u << ",\"gauge\":" << json_string(p.name) << ",\"placement\":" << p.index
                     << ",\"element\":\"" << s.path
                     << "\",\"value\":" << (s.has_value ? trace_number(s.value) : std::string("null"));
                // Only string elements carry a "text" field; for others it is left out, not
                // written as null.
                if (s.element->element_type == ELEMENT_TYPE_STRING)
                    out_ << ",\"text\":" << json_string(element_text(s));
                out_ << ",\"hidden\":" << (s.hidden ? "true" : "false")
                     << ",\"drawn\":" << (s.drawn ? "true" : "false") << "}\n";
            }
        }
    }

    void on_event(const HostEvent& e) override {
        out_ << "{\"u\":" << e.update << ",\"event\":";
        if (e.kind == HostEvent::Kind::Key) {
            out_ << "\"key\",\"id\":" << e.id;
            // The name is an optional field, left out when key_event_name knows none for the id.
            if (const char* name = key_event_name(e.id)) out_ << ",\"name\":" << json_string(name);
            out_ << "}\n";
        } else
            out_ << "\"tooltip\",\"id\":" << e.id << ",\"text\":" << json_string(e.text) << "}\n";
    }

  private:
    std::ostream& out_;
};

// The writer keeps a reference to the stream, so the stream must outlive it.
std::unique_ptr<HostObserver> make_trace_writer(std::ostream& out) {
    return std::make_unique<TraceWriter>(out);
}

// Turns the gauge name and placement number of a step into the host's own index. This happens at
// run time because the parser does not compare step targets with the gauges list. A negative index
// means not found.
static bool target(Host& host, const Step& step, int& placement, std::string& error) {
    placement = host.find_placement(step.gauge, step.placement);
    if (placement < 0) {
        error = step.where + ": gauge \"" + step.gauge + "\" (placement " + std::to_string(step.placement) +
                ") is not placed by this scenario";
        return false;
    }
    return true;
}

// What has to last from one step to the next within a run: the renderer with its font, the
// placements and cache of the window layout, the frame writer, and the counts behind the progress
// display.
struct RunState {
    RunState(Host& host, const std::string& font_path) : renderer(host) { renderer.set_font_path(font_path); }
    HostRenderer renderer;
    std::vector<int> layout_placements;
    ComposeCache layout_cache;
    FrameWriter frames;
    int renders_done = 0, renders_total = 0;
};

// Carries out one parsed step. Messages from the host get step.where in front so that they lead
// back to the scenario text. A step that fails partway keeps what it has already done, such as the
// tokens set before the bad one.
static bool run_step(Host& host, const Step& step, const RunOptions& options, RunState& state,
                     std::string& error) {
    std::string why;
    int p = 0;
    switch (step.kind) {
    case Step::Kind::Tokens:
        for (const auto& t : step.tokens)
            if (!host.set_token(t.first, t.second, why)) return fail(error, step.where + ": " + why);
        return true;
    case Step::Kind::Vars:
        for (const auto& v : step.values)
            host.set_var(v.first, v.second);
        return true;
    case Step::Kind::Sim:
        for (const auto& v : step.values)
            host.set_sim_var(v.first, v.second);
        return true;
    case Step::Kind::Fail:
        host.set_failures(std::set<int>(step.keys.begin(), step.keys.end()));
        return true;
    case Step::Kind::CalcFail:
        host.set_calc_failures(std::set<std::string>(step.expressions.begin(), step.expressions.end()));
        return true;
    case Step::Kind::Tick:
        host.set_tick(step.number);
        return true;
    case Step::Kind::Update:
        // Stops at the first update that fails; a count of 0 succeeds without calling the host.
        for (int i = 0; i < step.count; ++i)
            if (!host.update(why, step.advance)) return fail(error, step.where + ": " + why);
        return true;
    case Step::Kind::Click:
        if (!target(host, step, p, error)) return false;
        if (!host.click(p, step.x, step.y, step.hold, why)) return fail(error, step.where + ": " + why);
        return true;
    case Step::Kind::Hover:
        if (!target(host, step, p, error)) return false;
        // hover's result is not examined, so loading is done first, where a failure can still be
        // reported.
        if (!host.load(why)) return fail(error, step.where + ": " + why);
        host.hover(p, step.x, step.y);
        return true;
    case Step::Kind::Select:
        host.set_selection(step.count);
        return true;
    case Step::Kind::Light:
        host.set_night(step.night);
        return true;
    case Step::Kind::Service:
        if (!target(host, step, p, error)) return false;
        if (!host.service(p, step.count, why)) return fail(error, step.where + ": " + why);
        return true;
    case Step::Kind::Unload:
        host.unload();
        return true;
    case Step::Kind::Expect:
        // An empty text means the expectation holds; otherwise the text says what differed.
        why = check_expectation(host, step.expect);
        if (!why.empty()) return fail(error, step.where + ": expect: " + why);
        return true;
    case Step::Kind::Render: {
        if (!host.load(why)) return fail(error, step.where + ": " + why);
        // The image is taken from the frame writer and moved back into it by write, so it must not
        // be used after that call.
        Image image = state.frames.take_image();
        bool drawn  = options.layout != nullptr
                          ? compose_window(state.renderer, *options.layout, state.layout_placements,
                                           options.layout_scale, state.layout_cache, image, why)
                          : state.renderer.render_all(image, why);
        if (!drawn) return fail(error, step.where + ": " + why);
        // Without an output folder the image is drawn, so that drawing faults show, and not written.
        if (options.output_dir.empty()) return true;
        std::string path = options.output_dir + "/" + step.file;
        // write is given step.where, so its message is passed on without a second prefix.
        if (!state.frames.write(path, std::move(image), step.where, why)) return fail(error, why);
        ++state.renders_done;
        if (options.rendered != nullptr) options.rendered->push_back(step.file);
        // The counter rewrites a single line by returning to its start and adds no line break.
        // run_scenario ends that line after the last step.
        if (options.progress != nullptr && options.progress_counter)
            *options.progress << "\r  frame " << state.renders_done << "/" << state.renders_total
                              << std::flush;
        else if (options.progress != nullptr)
            *options.progress << "wrote " << shown_path(options.output_dir, step.file) << "\n";
        return true;
    }
    }
    return true;
}

// Each call has its own RunState and options, so no layout or frame carries over between calls.
// finish runs only if the step succeeded, which keeps the step's own message from being replaced.
bool run_one_step(Host& host, const Step& step, const std::string& font_path, std::string& error) {
    RunState state(host, font_path);
    RunOptions options;
    options.font_path = font_path;
    return run_step(host, step, options, state, error) && state.frames.finish(error);
}

// What the steps set that the module never used in the run: most often a
// misspelt name, which would otherwise pass without a word.
static void warn_unused(const Host& host, const Scenario& scenario, size_t steps_run, std::ostream& out) {
    // The names come from the expressions the host really evaluated. Sim variable reads fill one
    // set and other expressions fill the other, so a name used in one role does not excuse it in
    // the other. Texts that do not parse are skipped.
    std::set<std::string> panel_names, sim_names;
    for (const std::string& text : host.evaluated_expressions()) {
        Expression e;
        if (!parse_expression(text, e)) continue;
        (e.kind == Expression::Kind::ReadSimVariable ? sim_names : panel_names).insert(e.name);
    }
    std::set<std::string> warned;
    auto warn = [&](const Step& step, const std::string& what, const std::string& name) {
        // Keyed by kind and name together, so a variable set in many steps is reported once, at
        // the first of them.
        if (warned.insert(what + name).second)
            out << step.where << ": warning: " << what << " " << json_string(name)
                << " is never used by the module in this run\n";
    };
    // steps_run leaves out the step that failed and those after it. With five steps and a failure
    // at index 2, only steps 0 and 1 are examined.
    for (size_t i = 0; i < steps_run && i < scenario.steps.size(); ++i) {
        Step::Kind kind = scenario.steps.kind(i);
        // Asking for the kind first avoids fetching whole steps that cannot lead to a warning.
        if (kind != Step::Kind::Vars && kind != Step::Kind::Sim && kind != Step::Kind::CalcFail) continue;
        const Step step = scenario.steps[i];
        if (step.kind == Step::Kind::Vars || step.kind == Step::Kind::Sim)
            for (const auto& v : step.values)
                if ((step.kind == Step::Kind::Vars ? panel_names : sim_names).count(v.first) == 0)
                    warn(step, step.kind == Step::Kind::Vars ? "panel variable" : "sim variable", v.first);
        if (step.kind == Step::Kind::CalcFail)
            for (const std::string& text : step.expressions)
                if (host.evaluated_expressions().count(text) == 0) warn(step, "expression", text);
    }
}

// Places the gauges, runs the steps until one fails, then closes the frames, warnings, progress
// line and trace in that order. The first error wins: later failures during closing are reported
// only if the run was good until then.
bool run_scenario(Host& host, const Scenario& scenario, const RunOptions& options, std::string& error) {
    RunState state(host, options.font_path);
    // Counted ahead so that the progress display can show a total from its first frame.
    for (size_t i = 0; i < scenario.steps.size(); ++i)
        if (scenario.steps.kind(i) == Step::Kind::Render) ++state.renders_total;
    if (options.layout != nullptr && !place_window(host, *options.layout, state.layout_placements, error)) {
        error = scenario.file + ": panel " + options.layout->section + ", " + error;
        return false;
    }
    for (const std::string& g : scenario.gauges) {
        std::string why;
        if (!host.place(g, why)) {
            error = scenario.file + ": " + why;
            return false;
        }
    }
    // Declared outside the block because the host is given a bare pointer to it, which must stay
    // valid through the closing steps below.
    std::unique_ptr<TraceWriter> writer;
    if (options.trace != nullptr) {
        writer = std::make_unique<TraceWriter>(*options.trace);
        host.set_observer(writer.get());
    }
    bool ok    = true;
    // Lives outside the loop because warn_unused needs it afterwards. It counts completed steps,
    // as a break skips the increment.
    size_t ran = 0;
    for (; ran < scenario.steps.size(); ++ran) {
        const Step step = scenario.steps[ran];
        if (!(ok = run_step(host, step, options, state, error))) break;
        // A trace that cannot be written ends the run rather than running on into the void.
        if (options.trace != nullptr && !options.trace->good()) {
            error = step.where + ": cannot write the trace";
            ok    = false;
            break;
        }
    }
    // Every frame written before the run is done; a frame that failed fails the run.
    std::string unwritten;
    // finish comes before the test of ok, so frames are completed after a failed run too.
    if (!state.frames.finish(unwritten) && ok) {
        error = unwritten;
        ok    = false;
    }
    if (options.warnings != nullptr) warn_unused(host, scenario, ran, *options.warnings);
    if (options.progress != nullptr && options.progress_counter && state.renders_total > 0)
        *options.progress << "\n";
    // The observer is detached before writer goes out of scope; the host outlives this function
    // and would otherwise keep a dangling pointer.
    host.set_observer(nullptr);
    std::string why;
    // The flush also comes before the test of ok, so a failed run still gets its trace written
    // out.
    if (options.trace != nullptr && !flushed(*options.trace, "the trace", why) && ok) {
        error = scenario.file + ": " + why;
        ok    = false;
    }
    return ok;
}

} // namespace sim
