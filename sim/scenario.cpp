/*
 * Reads a JSON scenario and runs it on a Host, optionally tracing updates and events as JSON
 * lines. load_scenario_file passes the text to parse_scenario, which turns each entry of "steps"
 * into a Step through parse_step and stores its place in the text in `where`. run_scenario then
 * places the gauges, attaches the trace writer and gives the steps to run_step in order until one
 * fails. Failures travel as a false result with a message that gains its context on the way up, so
 * a fault found while running still points at the scenario's line.
 */
#include "sim/scenario.h"

#include "sim/scenario_step.h"

#include "sim/key_events.h"
#include "sim/output_file.h"
#include "sim/panel_compose.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace sim {

using nlohmann::json;

// Sets the message and reports failure, for one-line error returns.
static bool fail(std::string& error, std::string message) {
    error = std::move(message);
    return false;
}

// JSON has no number for NaN or the infinities, so they become quoted strings, in the same
// spellings read_value accepts.
std::string trace_number(double v) {
    if (std::isnan(v)) return "\"nan\"";
    if (std::isinf(v)) return v > 0 ? "\"inf\"" : "\"-inf\"";
    // "-0" would read back as the integer 0.
    if (v == 0.0 && std::signbit(v)) return "-0.0";
    char buf[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double
    // (0.1 gives 0.1, not a long tail of digits), whatever the locale. It adds no terminating
    // zero, so r.ptr marks the end.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            // c is an unsigned char, so the escape is six characters long and fits with its
            // terminating zero.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Byte offsets of the elements of the top-level "steps" array, found by a
// light scan of the text, so that messages can point at the faulty step.
static std::vector<size_t> step_offsets(const std::string& text) {
    // Runs on text json::parse has already accepted, so brackets balance and strings end; nothing
    // here checks for that. For {"steps":[{"tick":1},{"update":2}]} the result is 10 and 21.
    std::vector<size_t> offsets;
    // Open braces and brackets: 1 inside the root object, 2 directly inside the steps array, 3 or
    // more inside a step.
    int depth      = 0;
    bool in_string = false, after_steps_key = false, in_steps = false;
    std::string last_key, current;
    bool expect_element = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\') {
                // Skips the escaped character too, so that \" does not end the string. Escapes are
                // left out of `current`, which matters only for recognizing the plain key "steps".
                ++i;
                continue;
            }
            if (c == '"') {
                in_string = false;
                last_key  = current;
            } else {
                current += c;
            }
            continue;
        }
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        // Must come before the brackets are counted below: a step that is an object is then
        // recorded at its opening brace, while depth is still 2. The test for ']' keeps an empty
        // array from yielding an offset.
        if (in_steps && depth == 2 && expect_element && c != ']') {
            offsets.push_back(i);
            expect_element = false;
        }
        if (c == '"') {
            in_string = true;
            current.clear();
        } else if (c == ':') {
            // The string that ended last before a colon is the key. Depth 1 limits this to the
            // root object's keys, so a "steps" nested deeper does not count.
            after_steps_key = depth == 1 && last_key == "steps";
        } else if (c == '{' || c == '[') {
            ++depth;
            if (c == '[' && depth == 2 && after_steps_key) {
                in_steps       = true;
                expect_element = true;
            }
            // The flag holds only for the value right after the key; left set, it could let a
            // later array pass for the steps.
            after_steps_key = false;
        } else if (c == '}' || c == ']') {
            --depth;
            // Closing a step returns to depth 2 and keeps the scan going; only the array's own
            // bracket gets back to 1.
            if (depth == 1) in_steps = false;
        } else if (c == ',') {
            // Commas inside a step are at depth 3 or more, so they do not announce a new element.
            if (in_steps && depth == 2) expect_element = true;
        } else {
            after_steps_key = false;
        }
    }
    return offsets;
}

// Gives "line:column", both from 1, with columns counted in bytes. In "{\n  x" the x has offset 4
// and is at 2:3. An offset past the end gives the position of the end.
static std::string position(const std::string& text, size_t offset) {
    size_t line = 1, column = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return std::to_string(line) + ":" + std::to_string(column);
}

// A number, a "0x..." string, or "nan", "inf", "-inf".
static bool read_value(const json& j, double& out, std::string& error) {
    if (j.is_number()) {
        out = j.get<double>();
        return true;
    }
    if (j.is_string()) {
        std::string s = j.get<std::string>();
        // The comma expression stores the value and then returns true.
        if (s == "nan") return out = std::nan(""), true;
        if (s == "inf") return out = HUGE_VAL, true;
        if (s == "-inf") return out = -HUGE_VAL, true;
        if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
            unsigned long long v = 0;
            // from_chars takes no "0x" prefix, so it starts after it. The whole rest must be used
            // up: "0x10" gives 16, while "0x1G" or a value beyond 64 bits falls through to the
            // error.
            auto r               = std::from_chars(s.data() + 2, s.data() + s.size(), v, 16);
            if (r.ec == std::errc() && r.ptr == s.data() + s.size()) {
                // A double holds whole numbers exactly up to 2^53; larger ones may be rounded.
                out = static_cast<double>(v);
                return true;
            }
        }
    }
    error = "expected a number, a \"0x...\" string, \"nan\", \"inf\" or \"-inf\", not " + j.dump();
    return false;
}

static bool read_int(const json& j, const char* what, int& out, std::string& error) {
    // Goes by how the number is written: 2.0 is a floating-point value to the JSON library and is
    // refused.
    if (!j.is_number_integer()) {
        error = std::string(what) + " must be a whole number, not " + j.dump();
        return false;
    }
    // Read wide and checked before narrowing, so 3000000000 is refused instead of turning into a
    // negative int.
    long long v = j.get<long long>();
    if (v < INT32_MIN || v > INT32_MAX) {
        error = std::string(what) + " is out of range: " + j.dump();
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

// Reads the body shared by click, hover and service. step.kind must be set before the call, since
// it decides whether "hold" or "id" is allowed.
static bool read_placement_target(const json& body, Step& step, bool needs_point, std::string& error) {
    if (!body.is_object()) {
        error = "expected an object with \"gauge\"";
        return false;
    }
    // Checked before anything is read, so that a misspelt optional field is reported instead of
    // silently leaving its default in force.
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
    // Without "placement" the step keeps the default that Step gives it.
    if (body.contains("placement") && !read_int(body["placement"], "placement", step.placement, error))
        return false;
    if (needs_point) {
        if (!body.contains("x") || !body.contains("y")) {
            error = "\"x\" and \"y\" are needed";
            return false;
        }
        if (!read_int(body["x"], "x", step.x, error) || !read_int(body["y"], "y", step.y, error))
            return false;
    }
    // Only a click gets here with "hold"; for the other kinds the field check above has refused
    // it.
    if (body.contains("hold")) {
        if (!read_int(body["hold"], "hold", step.hold, error)) return false;
        if (step.hold < 0) {
            error = "hold must not be negative";
            return false;
        }
    }
    if (step.kind == Step::Kind::Service) {
        if (!body.contains("id")) {
            error = "\"id\" is needed";
            return false;
        }
        // A service step keeps its id in `count`, the field update and select use for their
        // number; run_step reads it from there.
        if (!read_int(body["id"], "id", step.count, error)) return false;
    }
    return true;
}

// Fills `step` from an object with exactly one action key, besides an optional "note" and, with
// "update", an "advance". The lists are appended to and absent fields are left alone, so `step`
// must be freshly made. Messages carry no position; parse_scenario puts `where` in front.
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
        {"unload", Step::Kind::Unload}, {"render", Step::Kind::Render},
    };
    std::string key;
    for (auto it = j.begin(); it != j.end(); ++it) {
        // Without "update", "advance" is not skipped here and is refused as an unknown step.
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
        // Keeps the order of actions unambiguous: {"tick":1,"update":2} is refused, because the
        // members of a JSON object have no order to run them in.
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
    // On a const json, operator[] requires the key to exist; the empty-key check above ensures it.
    const json& body = j[key];
    switch (step.kind) {
    case Step::Kind::Tokens:
        if (!body.is_object()) return fail(error, "\"tokens\" takes an object of token numbers");
        for (auto it = body.begin(); it != body.end(); ++it) {
            int id = 0;
            // JSON keys are strings, so the token number is parsed from text. Comparing r.ptr with
            // the end refuses "12a", and an empty key fails in r.ec.
            auto r = std::from_chars(it.key().data(), it.key().data() + it.key().size(), id);
            if (r.ec != std::errc() || r.ptr != it.key().data() + it.key().size()) {
                error = "token \"" + it.key() + "\" is not a number";
                return false;
            }
            if (find_token(id) == nullptr) {
                error = "unknown token " + it.key();
                return false;
            }
            double v = 0.0;
            // read_value has put its reason into `error`; the longer text is built from it before
            // fail overwrites it.
            if (!read_value(it.value(), v, error)) return fail(error, "token " + it.key() + ": " + error);
            step.tokens.emplace_back(id, v);
        }
        return true;
    case Step::Kind::Vars:
    case Step::Kind::Sim:
        if (!body.is_object()) return fail(error, "\"" + key + "\" takes an object of names and values");
        for (auto it = body.begin(); it != body.end(); ++it) {
            double v = 0.0;
            if (!read_value(it.value(), v, error)) return fail(error, it.key() + ": " + error);
            // Both kinds store their pairs in `values`; run_step picks the host's setter by
            // step.kind.
            step.values.emplace_back(it.key(), v);
        }
        return true;
    case Step::Kind::Fail:
        // An empty list is accepted, and run_step then hands the host an empty set.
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
            if (!e.is_string()) return fail(error, "\"calc_fail\" entries must be texts, not " + e.dump());
            step.expressions.push_back(e.get<std::string>());
        }
        return true;
    case Step::Kind::Tick:
        // Takes the same forms as a token value, so "0x10" sets the tick to 16.
        return read_value(body, step.number, error);
    case Step::Kind::Update:
        if (!read_int(body, "update", step.count, error)) return false;
        // A count of 0 is accepted and makes run_step's loop do nothing.
        if (step.count < 0) return fail(error, "update takes a count of 0 or more");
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
        // Comparing a json value with a text is simply false for other types, so a number or an
        // object ends in the error below rather than in an exception.
        if (body == "day" || body == "night") {
            step.night = body == "night";
            return true;
        }
        error = "light is \"day\" or \"night\", not " + body.dump();
        return false;
    case Step::Kind::Unload:
        // Only the literal true passes; 1 or "true" has another JSON type and compares unequal.
        if (body != true) return fail(error, "unload takes true");
        return true;
    case Step::Kind::Render:
        // The type is tested first because get<std::string>() throws on a value that is not a
        // string.
        if (!body.is_string() || body.get<std::string>().empty())
            return fail(error, "render takes a file name");
        step.file = body.get<std::string>();
        return check_render_name(step.file, error);
    }
    return true;
}

bool parse_scenario(const std::string& text, const std::string& file_name, Scenario& out,
                    std::string& error) {
    // Clears what an earlier parse left. After a failure `out` may hold the part read so far, so
    // callers must go by the result.
    out      = Scenario();
    out.file = file_name;
    json root;
    try {
        root = json::parse(text);
    } catch (const json::parse_error& e) {
        // The library counts bytes from 1, while position takes an offset from 0.
        size_t at        = e.byte > 0 ? e.byte - 1 : 0;
        std::string what = e.what();
        // Keeps only the part of the library's message after its first "; ", as the position is
        // already given in front; a message without one is kept whole.
        size_t cut       = what.find("; ");
        error            = file_name + ":" + position(text, at) +
                ": not valid JSON: " + (cut == std::string::npos ? what : what.substr(cut + 2));
        return false;
    }
    if (!root.is_object()) {
        error = file_name + ": a scenario is an object with \"gauges\" and \"steps\"";
        return false;
    }
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (it.key() != "gauges" && it.key() != "steps" && it.key() != "note" &&
            it.key() != "expect_failure") {
            error =
                file_name + ": unknown field \"" + it.key() + "\" (a scenario has \"gauges\" and \"steps\")";
            return false;
        }
    }
    if (root.contains("expect_failure")) {
        const json& expected = root["expect_failure"];
        if (!expected.is_string() || expected.get<std::string>().empty()) {
            error = file_name + ": \"expect_failure\" is the text of the error the run ends with";
            return false;
        }
        // Only recorded here: run_scenario does not look at it and returns its own error as it is.
        out.expect_failure = expected.get<std::string>();
    }
    if (!root.contains("gauges") || !root["gauges"].is_array()) {
        error = file_name + ": \"gauges\" must list the gauges to place";
        return false;
    }
    for (const json& g : root["gauges"]) {
        if (!g.is_string()) {
            error = file_name + ": \"gauges\" entries must be gauge names, not " + g.dump();
            return false;
        }
        // A name may appear more than once; run_scenario places a gauge for each entry. An empty
        // list is accepted too.
        out.gauges.push_back(g.get<std::string>());
    }
    if (!root.contains("steps") || !root["steps"].is_array()) {
        error = file_name + ": \"steps\" must be a list";
        return false;
    }
    std::vector<size_t> offsets = step_offsets(text);
    size_t n                    = 0;
    for (const json& j : root["steps"]) {
        // A new Step for each entry, since parse_step appends to its lists.
        Step step;
        // Offsets and entries are in the same order, so index n pairs them. The first step might
        // give "a.json:3:5: step 1"; "?" replaces the position when the scan found no offset for
        // the entry.
        step.where = file_name + ":" + (n < offsets.size() ? position(text, offsets[n]) : std::string("?")) +
                     ": step " + std::to_string(n + 1);
        std::string why;
        if (!parse_step(j, step, why)) {
            error = step.where + ": " + why;
            return false;
        }
        out.steps.push_back(std::move(step));
        ++n;
    }
    return true;
}

bool load_scenario_file(const std::string& path, Scenario& out, std::string& error) {
    // Binary mode keeps line ends as stored, so byte offsets refer to the file itself on each
    // platform.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open scenario " + path;
        return false;
    }
    std::stringstream text;
    // An empty file leaves the text empty, which parse_scenario then reports as invalid JSON.
    text << in.rdbuf();
    return parse_scenario(text.str(), path, out, error);
}

// Prints the trace lines as the host reports updates and events.
class TraceWriter : public HostObserver {
  public:
    // Keeps a reference to the stream, which must outlive the writer.
    explicit TraceWriter(std::ostream& out) : out_(out) {}

    // Writes one line with the tick and the variables, then one line for each element of each
    // placement, all with the same update number "u" to tie them together.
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
                // Only string elements get a "text" field, so readers of the trace must treat it
                // as optional.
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
            // The name is left out when key_event_name returns null for the id.
            if (const char* name = key_event_name(e.id)) out_ << ",\"name\":" << json_string(name);
            out_ << "}\n";
        } else
            out_ << "\"tooltip\",\"id\":" << e.id << ",\"text\":" << json_string(e.text) << "}\n";
    }

  private:
    std::ostream& out_;
};

// Lets callers trace a host they drive themselves, without seeing the class. `out` must live as
// long as the returned observer.
std::unique_ptr<HostObserver> make_trace_writer(std::ostream& out) {
    return std::make_unique<TraceWriter>(out);
}

// Turns the step's gauge name and placement number into the host's own index, which click, hover
// and service need. The message already holds step.where, so callers pass it on unchanged.
static bool target(Host& host, const Step& step, int& placement, std::string& error) {
    placement = host.find_placement(step.gauge, step.placement);
    if (placement < 0) {
        error = step.where + ": gauge \"" + step.gauge + "\" (placement " + std::to_string(step.placement) +
                ") is not placed by this scenario";
        return false;
    }
    return true;
}

// What run_step needs beyond a single step: the placements place_window made for the layout, and
// the counts behind the progress display.
struct RunState {
    std::vector<int> layout_placements;
    int renders_done = 0, renders_total = 0;
};

// Carries out one parsed step. Host calls put their reason into `why`, and step.where is put in
// front before it is returned.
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
        // Duplicate keys collapse in the set, which is handed over whole rather than key by key.
        host.set_failures(std::set<int>(step.keys.begin(), step.keys.end()));
        return true;
    case Step::Kind::CalcFail:
        host.set_calc_failures(std::set<std::string>(step.expressions.begin(), step.expressions.end()));
        return true;
    case Step::Kind::Tick:
        host.set_tick(step.number);
        return true;
    case Step::Kind::Update:
        // Stops at the first update that fails; the ones before it have already run and been
        // reported to the observer.
        for (int i = 0; i < step.count; ++i)
            if (!host.update(why, step.advance)) return fail(error, step.where + ": " + why);
        return true;
    case Step::Kind::Click:
        if (!target(host, step, p, error)) return false;
        if (!host.click(p, step.x, step.y, step.hold, why)) return fail(error, step.where + ": " + why);
        return true;
    case Step::Kind::Hover:
        if (!target(host, step, p, error)) return false;
        // hover is called without a message or a result to check, so a loading fault has to be
        // caught here first.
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
    case Step::Kind::Render: {
        if (!host.load(why)) return fail(error, step.where + ": " + why);
        Image image;
        // With a layout the picture is the composed window, otherwise whatever render_all draws
        // for the host.
        bool drawn = options.layout != nullptr
                         ? compose_window(host, *options.layout, state.layout_placements,
                                          options.layout_scale, image, why)
                         : host.render_all(image, why);
        if (!drawn) return fail(error, step.where + ": " + why);
        // Without an output folder the image is drawn, so that drawing faults show, and not written.
        if (options.output_dir.empty()) return true;
        std::string path = options.output_dir + "/" + step.file;
        if (!write_png(path, image, why)) return fail(error, step.where + ": " + why);
        // Counted only after the file is written, so images drawn without an output folder do not
        // move the counter.
        ++state.renders_done;
        if (options.rendered != nullptr) options.rendered->push_back(step.file);
        // The carriage return rewrites the same line, as in "frame 2/5". It has no line end, so it
        // is flushed to show at once, and run_scenario ends the line.
        if (options.progress != nullptr && options.progress_counter)
            *options.progress << "\r  frame " << state.renders_done << "/" << state.renders_total
                              << std::flush;
        else if (options.progress != nullptr)
            *options.progress << "wrote " << path << "\n";
        return true;
    }
    }
    return true;
}

// Runs a step outside a scenario. The state lasts for this call only, so nothing such as render
// counts carries over to the next.
bool run_one_step(Host& host, const Step& step, std::string& error) {
    RunState state;
    return run_step(host, step, RunOptions(), state, error);
}

bool run_scenario(Host& host, const Scenario& scenario, const RunOptions& options, std::string& error) {
    RunState state;
    // Counted ahead because the progress display shows the total from the first frame on.
    for (const Step& step : scenario.steps)
        if (step.kind == Step::Kind::Render) ++state.renders_total;
    // The layout's gauges are placed before the scenario's own, and their indexes are kept for
    // compose_window.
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
    // Declared outside the block so that it lives until the host has let go of it below.
    std::unique_ptr<TraceWriter> writer;
    if (options.trace != nullptr) {
        writer = std::make_unique<TraceWriter>(*options.trace);
        host.set_observer(writer.get());
    }
    bool ok = true;
    for (const Step& step : scenario.steps) {
        // Leaves the loop instead of returning, so that the progress line is ended, the observer
        // detached and the trace flushed after a failure too.
        if (!(ok = run_step(host, step, options, state, error))) break;
        // A trace that cannot be written ends the run rather than running on into the void.
        if (options.trace != nullptr && !options.trace->good()) {
            error = step.where + ": cannot write the trace";
            ok    = false;
            break;
        }
    }
    if (options.progress != nullptr && options.progress_counter && state.renders_total > 0)
        *options.progress << "\n";
    // The writer is destroyed on return while the host lives on, which would otherwise keep a
    // dangling pointer.
    host.set_observer(nullptr);
    std::string why;
    // The flush comes before the test of ok, so the trace is flushed after a failed step as well,
    // but a flush error does not replace the step's own message.
    if (options.trace != nullptr && !flushed(*options.trace, "the trace", why) && ok) {
        error = scenario.file + ": " + why;
        ok    = false;
    }
    return ok;
}

} // namespace sim
