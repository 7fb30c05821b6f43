/*
 * Turns one request line into one JSON answer line, followed for a picture by its raw pixels.
 * PipeSession::answer parses the line, takes out the request number, and either runs the rest as a
 * scenario step or handles one of the host's own requests. The helpers report a bad request by
 * throwing Refused, which answer catches and writes as an error, so the session goes on to the
 * next line. Requests share the host's state, so a gauge must be placed before one can press,
 * point at or draw it. Only "changes" also keeps the pictures it sent, to answer later with the
 * part that differs.
 */
#include "sim/scenario/pipe_session.h"

#include "sim/host/draw_key.h"
#include "sim/scenario/element_json.h"
#include "sim/host/tokens.h"
#include "sim/render/pixels.h"
#include "sim/scenario/json_text.h"
#include "sim/scenario/pipe_protocol.h"
#include "sim/scenario/scenario_step.h"
#include "sim/scenario/strict_json.h"

#include <nlohmann/json.hpp>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <climits>
#include <cmath>
#include <sstream>

namespace sim {

using nlohmann::json;

namespace {

// Deep enough for every request the protocol has; deeper text is refused
// before the parser recurses into it.
constexpr int kMaxRequestDepth = 8;

// Thrown from any depth below answer, whose catch turns the message into the "error" of the reply.
struct Refused {
    std::string message;
};

// The JSON library writes a number that is not finite as null, which would lose the difference
// between the three cases.
json number_value(double v) {
    if (std::isfinite(v)) return v;
    if (std::isnan(v)) return "nan";
    return v > 0 ? "inf" : "-inf";
}

// Reads a required field within lo to hi, both included. A value held as floating point, such as
// 2.0, is refused although it is whole.
int whole_field(const json& body, const char* field, int lo, int hi) {
    if (!body.contains(field)) throw Refused{std::string("\"") + field + "\" is needed"};
    const json& j = body[field];
    if (j.is_number_integer()) {
        long long v = j.get<long long>();
        if (v >= lo && v <= hi) return static_cast<int>(v);
    } else if (j.is_number_unsigned() && hi >= 0 && j.get<unsigned long long>() <= unsigned(hi)) {
        return static_cast<int>(j.get<unsigned long long>());
    }
    throw Refused{std::string("\"") + field + "\" must be a whole number from " + std::to_string(lo) +
                  " to " + std::to_string(hi) + ", not " + shown(j)};
}

// A placement, and a point on it, as {"placement":P,"x":X,"y":Y}.
struct Spot {
    int placement = 0, x = 0, y = 0;
};

// Unknown fields are refused first, so a misspelt one is named rather than reported as a missing
// "x" or "y". The placement must exist (with three placed, 0 to 2), but the point may be any int:
// whether it lies on the picture is left to the host.
Spot spot(const json& body, const Host& host, const char* request) {
    if (!body.is_object())
        throw Refused{std::string("\"") + request + "\" takes {\"placement\", \"x\", \"y\"}"};
    for (auto it = body.begin(); it != body.end(); ++it)
        if (it.key() != "placement" && it.key() != "x" && it.key() != "y")
            throw Refused{"unknown field " + shown(json(it.key())) + " in \"" + request + "\""};
    int last = static_cast<int>(host.placement_count()) - 1;
    if (last < 0) throw Refused{"nothing is placed yet"};
    return {whole_field(body, "placement", 0, last), whole_field(body, "x", INT_MIN, INT_MAX),
            whole_field(body, "y", INT_MIN, INT_MAX)};
}

// The first element's bitmap gives the size of the whole gauge; without elements or without that
// bitmap it is 0 by 0.
json face_size(Host& host, const Placement& p) {
    const Bitmap* face =
        p.elements.empty() ? nullptr : host.module().bitmap(p.elements.front().element->resource_id);
    return {{"width", face ? face->width : 0}, {"height", face ? face->height : 0}};
}

json state_of(Host& host) {
    json tokens = json::object(), words = json::object(), placements = json::array();
    for (const TokenInfo& t : token_table()) {
        tokens[std::to_string(t.id)] = number_value(host.token(t.id));
        // Only BCD tokens have a raw word beside their number, so "words" holds fewer ids than
        // "tokens".
        if (t.kind == TokenKind::Bcd) words[std::to_string(t.id)] = host.token_word(t.id);
    }
    json vars = json::object(), sim_vars = json::object();
    for (const auto& v : host.vars())
        vars[v.first] = number_value(v.second);
    for (const auto& v : host.sim_vars())
        sim_vars[v.first] = number_value(v.second);
    for (size_t i = 0; i < host.placement_count(); ++i) {
        const Placement& p = host.placement(i);
        // "picture" is computed from the draw items and the night setting without drawing
        // anything, so a client can poll the state and ask for pixels only when the key differs.
        json j             = {{"gauge", p.name},
                              {"index", p.index},
                              {"loaded", p.loaded},
                              {"size_x", p.gauge->size_x_mm},
                              {"picture", draw_items_key(host.draw_items(static_cast<int>(i)), host.night())}};
        j.update(face_size(host, p));
        placements.push_back(j);
    }
    return {{"ok", true},
            {"update", host.updates_run()},
            {"tick", number_value(host.tick())},
            {"night", host.night()},
            {"selection", host.selection()},
            {"holding", host.holding()},
            {"vars", vars},
            {"sim", sim_vars},
            {"tokens", tokens},
            {"words", words},
            {"failures", host.failures()},
            {"gauges", host.gauge_names()},
            {"placements", placements}};
}

// A callback as an offset into the module that holds it, which the reader
// of the module file can name; 0 when no module holds the address.
std::uintptr_t module_offset(std::uintptr_t address) {
    if (address == 0) return 0;
#if defined(_WIN32)
    // AllocationBase is the start of the whole mapping, which for a loaded module is its load
    // address; BaseAddress would give only the start of the region of pages. Loaded at 0x10000000,
    // a callback at 0x10001234 becomes 0x1234, the same in every run wherever the module lands.
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info) == 0 || !info.AllocationBase)
        return 0;
    return address - reinterpret_cast<std::uintptr_t>(info.AllocationBase);
#else
    Dl_info info{};
    // dladdr returns 0 when it fails, the reverse of most C calls.
    if (dladdr(reinterpret_cast<const void*>(address), &info) == 0 || info.dli_fbase == nullptr) return 0;
    return address - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
#endif
}

json elements_of(const Host& host, const HostRenderer& renderer) {
    json placements = json::array();
    for (size_t i = 0; i < host.placement_count(); ++i) {
        const Placement& p = host.placement(i);
        json elements      = json::array();
        for (const ElementState& e : p.elements) {
            // An element without a value gets null, which keeps it apart from one whose value is
            // 0.
            json j = {{"element", e.path},
                      {"type", element_type_name(e.element->element_type)},
                      {"value", e.has_value ? number_value(e.value) : json(nullptr)},
                      {"hidden", e.hidden},
                      {"drawn", e.drawn},
                      {"picture", e.picture},
                      {"callbacks", json::array()},
                      {"failures", failures_json(*e.element)},
                      {"tokens", element_tokens(*e.element)}};
            // An address outside any module stays in the array as 0, so the positions match those
            // of element_callbacks.
            for (std::uintptr_t address : element_callbacks(*e.element))
                j["callbacks"].push_back(module_offset(address));
            if (e.element->element_type == ELEMENT_TYPE_STRING) {
                j["text"] = element_text(e);
                // True means that the renderer lists no misfit under this element's name.
                j["fits"] = renderer.unfit_texts().count(element_name(p, e)) == 0;
            }
            elements.push_back(j);
        }
        placements.push_back({{"gauge", p.name},
                              {"index", p.index},
                              {"gauge_callback", module_offset(gauge_callback(*p.gauge))},
                              {"elements", elements}});
    }
    return {{"ok", true}, {"update", host.updates_run()}, {"placements", placements}};
}

// The trace lines a run printed, one string each.
json trace_lines(const std::string& text) {
    json lines = json::array();
    std::istringstream in(text);
    std::string line;
    // getline drops the newline and gives no empty line after the last one: "a\nb\n" becomes two
    // strings, and an empty trace an empty array.
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Runs the work with a trace writer listening to the host, and gives the
// lines it printed.
template <typename Work> bool traced(Host& host, json& lines, Work work) {
    std::ostringstream trace;
    std::unique_ptr<HostObserver> writer = make_trace_writer(trace);
    host.set_observer(writer.get());
    bool ok = work();
    // The host holds a bare pointer to the writer, which is destroyed when this function returns,
    // so it is detached first.
    host.set_observer(nullptr);
    const std::string text = trace.str();
    // The length is known only after the work is done, so this refusal does not undo it: the host
    // has moved on, and the message says so. It also takes the place of the work's own failure.
    if (text.size() > kPipeMaxTraceBytes)
        throw Refused{"the request ran, but its trace of " + std::to_string(text.size()) +
                      " bytes is longer than an answer carries (" + std::to_string(kPipeMaxTraceBytes) +
                      "); ask for fewer updates at a time"};
    lines = trace_lines(text);
    return ok;
}

// What a request may run, within the scenario reader's limits and the answer's.
void check_request_limits(const Step& step) {
    // Only updates and held clicks are counted; other steps count as 0 and pass. A click held for
    // 1000 updates is accepted, one for 1001 is not.
    const int updates = step.kind == Step::Kind::Update  ? step.count
                        : step.kind == Step::Kind::Click ? step.hold
                                                         : 0;
    if (updates > kPipeMaxUpdatesPerRequest)
        throw Refused{"a request runs at most " + std::to_string(kPipeMaxUpdatesPerRequest) +
                      " updates (held ones too), not " + std::to_string(updates) +
                      ": its answer carries the trace of each"};
}

// The host's own requests; anything else is a scenario step.
bool is_own_request(const std::string& key) {
    // Each name here needs its branch in answer, or the reply would stay null, and a place in the
    // list that answer gives for an unknown step.
    static const char* const own[] = {"place", "load",     "press", "release", "point",
                                      "state", "elements", "frame", "changes"};
    for (const char* o : own)
        if (key == o) return true;
    return false;
}

} // namespace

// Takes bytes straight from the stream's buffer and stores at most max + 1 of them, so an endless
// line cannot fill memory. A last line without a newline still counts as read, and so does a blank
// one.
bool read_bounded_line(std::istream& in, std::size_t max, std::string& line, bool& too_long) {
    line.clear();
    too_long            = false;
    bool read           = false;
    std::streambuf* buf = in.rdbuf();
    for (;;) {
        int c = buf->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            // sbumpc bypasses the stream, which would otherwise not know that its input has ended.
            in.setstate(std::ios::eofbit);
            break;
        }
        read = true;
        if (c == '\n') break;
        // The one byte beyond max leaves room for a CR that does not count. With max 4, "abcd\r"
        // is stored whole and trimmed to four bytes, while "abcde" keeps five and is refused
        // below.
        if (line.size() < max + 1)
            line.push_back(static_cast<char>(c));
        else
            too_long = true;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > max) too_long = true;
    if (too_long) line.clear();
    return read;
}

// Brings the kept copy of a placement's picture up to date and sends either the changed rectangle
// or the whole. Exactly two fields, both of them known, leaves no room for an unknown one.
json PipeSession::changes(const json& body, Image& out) {
    if (!body.is_object() || body.size() != 2 || !body.contains("placement") || !body.contains("since"))
        throw Refused{"\"changes\" takes {\"placement\", \"since\"}, not " + shown(body)};
    int last = static_cast<int>(host_.placement_count()) - 1;
    if (last < 0) throw Refused{"nothing is placed yet"};
    const int p = whole_field(body, "placement", 0, last);
    if (!body["since"].is_number_unsigned())
        throw Refused{"\"since\" must be the version of a picture, a whole number from 0, not " +
                      shown(body["since"])};
    const unsigned long long since = body["since"].get<unsigned long long>();
    // Placements may have been added since the last call. The vector grows before the reference
    // below is taken, because growing can move its elements.
    if (sent_.size() < host_.placement_count()) sent_.resize(host_.placement_count());
    FrameCopy& sent = sent_[size_t(p)];
    // The client holds what it was sent last only when it names that version.
    const bool relative = since != 0 && since == sent.version;
    PixelRect changed;
    bool resized = false;
    std::string why;
    if (!renderer_.update_copy(p, sent, changed, resized, why)) {
        // Version 0 never counts as held by the client, so after a failure the next answer carries
        // the whole picture.
        sent.version = 0;
        throw Refused{why};
    }
    // The copy has already advanced to a picture the client will not receive, so its version is
    // dropped here as well.
    if (sent.image.rgba.size() > kPipeMaxFrameBytes) {
        sent.version = 0;
        throw Refused{"the picture of placement " + std::to_string(p) + " is too large to send"};
    }
    json reply = {
        {"ok", true}, {"width", sent.image.width}, {"height", sent.image.height}, {"version", sent.version}};
    // A rectangle can be laid only over a picture of the same size, so a resized one goes whole.
    // The echoed "since" is what tells the client which of the two it got.
    if (relative && !resized) {
        reply["since"] = since;
        out            = changed.empty() ? Image() : crop(sent.image, changed);
        reply["x"]     = changed.empty() ? 0 : changed.x0;
        reply["y"]     = changed.empty() ? 0 : changed.y0;
    } else {
        // Copied, not moved: the kept picture is what the next request is compared with.
        out        = sent.image;
        reply["x"] = 0;
        reply["y"] = 0;
    }
    reply["w"]     = out.width;
    reply["h"]     = out.height;
    // Four bytes a pixel: a changed part 20 wide and 10 high is followed by 800 bytes, and an
    // unchanged picture by none.
    reply["bytes"] = out.rgba.size();
    return reply;
}

void PipeSession::answer(const std::string& line, std::ostream& out) {
    json reply;
    // Declared outside the try block so that a refusal can echo it. It stays null when the line
    // does not parse or the number itself is refused.
    json id; // the request's number, echoed in its answer
    Image frame;
    bool has_frame = false;
    try {
        json request;
        JsonFault fault;
        if (!parse_strict_json(line, {kPipeMaxRequestBytes, kMaxRequestDepth}, request, fault))
            throw Refused{"the request is not valid JSON: " + fault.message};
        if (!request.is_object()) throw Refused{"a request is an object, not " + shown(request)};
        if (auto number = request.find(kPipeRequestId); number != request.end()) {
            if (!number->is_number_unsigned())
                throw Refused{std::string("\"") + kPipeRequestId + "\" must be a whole number from 0, not " +
                              shown(*number)};
            // Copied before the erase, which invalidates the iterator. With the number gone,
            // {"id":7,"load":true} has one field and is recognised as the host's own request.
            id = *number;
            request.erase(number);
        }
        // Must come before the first field is read below, since an empty object has none.
        if (request.empty()) throw Refused{"a request is an object with one field, not {}"};
        // A step carries its own extras ("note", "advance"), which its parser checks.
        bool own              = request.size() == 1 && is_own_request(request.begin().key());
        const std::string key = request.begin().key();
        const json& body      = request.begin().value();
        std::string why;
        if (!own) {
            Step step;
            // The hint is added only when the parser's message begins with "unknown step", so it
            // depends on that wording.
            if (!parse_step(request, step, why))
                throw Refused{why +
                              (why.rfind("unknown step", 0) == 0
                                   ? "; the host's own requests are place, load, press, release, point, "
                                     "state, elements, frame and changes"
                                   : "")};
            step.where = "the step";
            // Checked before the run, so a step over the limit changes nothing in the host.
            check_request_limits(step);
            json trace;
            if (!traced(host_, trace, [&] { return run_one_step(host_, step, renderer_.font_path(), why); }))
                throw Refused{why};
            reply = {{"ok", true}, {"trace", trace}};
        } else if (key == "place") {
            if (!body.is_string()) throw Refused{"\"place\" takes a gauge name, not " + shown(body)};
            if (host_.placement_count() >= kMaxScenarioGauges)
                throw Refused{"the host has placed " + std::to_string(kMaxScenarioGauges) +
                              " gauges, as many as a scenario may"};
            if (!host_.place(body.get<std::string>(), why)) throw Refused{why};
            // Placements are numbered from 0 in the order placed, so the new one is the last: the
            // third gets 2.
            reply = {{"ok", true}, {"placement", host_.placement_count() - 1}};
        } else if (key == "load") {
            if (!host_.load(why)) throw Refused{why};
            reply = {{"ok", true}};
        } else if (key == "press") {
            Spot s = spot(body, host_, "press");
            json trace;
            // The press writes its reason into why through the captured reference, and traced
            // hands back its result.
            if (!traced(host_, trace, [&] { return host_.press(s.placement, s.x, s.y, why); }))
                throw Refused{why};
            reply = {{"ok", true}, {"holding", host_.holding()}, {"trace", trace}};
        } else if (key == "release") {
            // Run without a trace writer, so this answer has no "trace".
            host_.release();
            reply = {{"ok", true}, {"holding", false}};
        } else if (key == "point") {
            Spot s  = spot(body, host_, "point");
            Hover h = host_.hover(s.placement, s.x, s.y, false);
            reply   = {{"ok", true}, {"help_id", h.help_id}, {"text", h.text}, {"cursor", h.cursor}};
        } else if (key == "state") {
            reply = state_of(host_);
        } else if (key == "elements") {
            reply = elements_of(host_, renderer_);
        } else if (key == "frame") {
            int last = static_cast<int>(host_.placement_count()) - 1;
            if (last < 0) throw Refused{"nothing is placed yet"};
            // The number is the value of "frame" itself, not a field inside it, so the whole
            // request is passed instead of the body.
            int p = whole_field(request, "frame", 0, last);
            if (!renderer_.render_placement(p, frame, why)) throw Refused{why};
            size_t bytes = frame.rgba.size();
            // The client reads exactly "bytes" bytes after the header, so they must agree with the
            // size: 300 by 200 needs 240000. This request leaves the copies kept for "changes"
            // alone, so their versions stay valid.
            if (bytes > kPipeMaxFrameBytes || bytes != size_t(frame.width) * size_t(frame.height) * 4)
                throw Refused{"the picture of placement " + std::to_string(p) + " is too large to send"};
            reply     = {{"ok", true}, {"width", frame.width}, {"height", frame.height}, {"bytes", bytes}};
            has_frame = true;
        } else if (key == "changes") {
            reply     = changes(body, frame);
            has_frame = true;
        }
    } catch (const Refused& r) {
        // Replaces whatever was built so far. The frame may already hold pixels, as when it was
        // drawn but refused for its size, and they must not follow an error line.
        reply     = {{"ok", false}, {"error", r.message}};
        has_frame = false;
    }
    if (!id.is_null()) reply[kPipeRequestId] = id;
    // A newline inside a string is escaped by the JSON writer, so the answer stays on one line.
    out << json_text(reply) << '\n';
    // The pixels follow the newline directly, with nothing after them. On Windows the stream must
    // be in binary mode, or each byte 0x0A would grow into two and shift the rest.
    if (has_frame)
        out.write(reinterpret_cast<const char*>(frame.rgba.data()), std::streamsize(frame.rgba.size()));
    // Without the flush the answer could wait in the buffer while the client waits for it.
    out.flush();
}

} // namespace sim
