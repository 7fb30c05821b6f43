#include "sim/bench/bench_server.h"

#include "sim/bench/assets.h"
#include "sim/host/module_copies.h"
#include "sim/bench/bench_recorder.h"
#include "sim/bench/bench_request.h"
#include "sim/bench/bench_start.h"
#include "sim/bench/bench_modules.h"
#include "sim/bench/bench_simulation.h"
#include "sim/files/program_folder.h"
#include "sim/host/key_events.h"
#include "sim/render/panel_compose.h"
#include "sim/render/panel_config.h"
#include "sim/host/placement_order.h"
#include "sim/render/png.h"
#include "sim/scenario/scenario.h"
#include "sim/host/tokens.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

namespace sim {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kUpdatesPerSecond = 18.0; // the rate of TICK18
constexpr double kMinSpeed         = 0.1;
constexpr double kMaxSpeed         = 10.0;
constexpr int kMaxStep             = 1000;
constexpr size_t kMaxBody          = 64 * 1024;
constexpr size_t kMaxNameLength    = 64;
constexpr size_t kEventsKept       = 20;
constexpr size_t kMaxTrace         = 64 * 1024 * 1024; // a recording's trace kept, at most
constexpr size_t kMaxDepth         = 16;               // of a body's brackets; the API's bodies need two
// Enough workers that slow clients holding connections open leave some free,
// and a read timeout that closes a connection which goes quiet.
constexpr size_t kWorkers                   = 64;
constexpr std::chrono::seconds kReadTimeout = std::chrono::seconds(3);
constexpr time_t kKeepAliveSeconds          = 3;

// A request the bench cannot act on; its message names what is wrong. 400
// for a fault in the request, 409 for one the bench's state refuses now, 503
// when no module is loaded.
struct BadRequest {
    std::string message;
    int status = 400;
};

// Keeps the last key events and tooltips the host reported.
class EventLog : public HostObserver {
  public:
    void on_event(const HostEvent& e) override {
        json j = {{"seq", ++seq_},
                  {"u", e.update},
                  {"kind", e.kind == HostEvent::Kind::Key ? "key" : "tooltip"},
                  {"id", e.id}};
        if (e.kind == HostEvent::Kind::Key && key_event_name(e.id) != nullptr)
            j["name"] = key_event_name(e.id);
        if (e.kind == HostEvent::Kind::Tooltip) j["text"] = e.text;
        events_.push_back(std::move(j));
        if (events_.size() > kEventsKept) events_.pop_front();
    }
    json to_json() const {
        json list = json::array();
        for (const json& e : events_)
            list.push_back(e);
        return list;
    }

  private:
    std::deque<json> events_;
    unsigned long long seq_ = 0;
};

// How a placement's picture went from one picture number to the next: the
// rectangle (face pixels) that holds every pixel that changed.
struct FrameChange {
    unsigned long long from = 0, to = 0;
    PixelRect box;
    bool whole = false;
};

// The most changes kept per placement: a page further behind gets the whole picture.
constexpr size_t kKeptFrameChanges = 32;

// The part of a picture a page asked for by the picture it shows: the
// rectangle that changed since, as a PNG.
struct FramePart {
    unsigned long long since = 0, seq = 0;
    PixelRect box;
    std::shared_ptr<const std::string> png;
};

// A placement's last picture: the items it was drawn from, and its PNG once
// a request has encoded it.
struct Frame {
    std::string key; // what the picture was drawn from (BenchSimulation::picture_key)
    bool valid             = false;
    unsigned long long seq = 0; // changes whenever the picture does; never the same for two pictures
    std::shared_ptr<const std::string> png;
    unsigned long long drawn = 0; // the number of `picture`, 0 for none
    Image picture;                // the last picture drawn, which changes are found against
    std::deque<FrameChange> changes;
    FramePart part;
};

// --- reading requests -----------------------------------------------------

// A POST's body: JSON, nested no deeper than the API's bodies need, or null
// when it is empty.
json parse_body(const std::string& body) {
    if (body.empty()) return nullptr;
    if (!nests_within(body, kMaxDepth))
        throw BadRequest{"the body nests deeper than " + std::to_string(kMaxDepth) + " levels"};
    try {
        return json::parse(body);
    } catch (const json::exception& e) { // a syntax error, or a number beyond a double
        std::string what = e.what();
        size_t cut       = what.find("] ");
        throw BadRequest{"the body is not valid JSON: " +
                         (cut == std::string::npos ? what : what.substr(cut + 2))};
    }
}

const json& object_body(const json& body, const std::string& what) {
    if (!body.is_object()) throw BadRequest{what + " takes a JSON object, not " + shown(body)};
    return body;
}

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

// A whole number in text: an optional '-' and at most ten digits, nothing else.
bool parse_whole(const std::string& text, long long& out) {
    size_t digits = text.size() - (text.empty() || text[0] != '-' ? 0 : 1);
    if (digits == 0 || digits > 10) return false;
    auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

std::string range_text(long long lo, long long hi) {
    return "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
}

int whole_number(const json& j, const std::string& what, int lo, int hi) {
    bool ok = false;
    int v   = 0;
    if (j.is_number_unsigned()) {
        ok = hi >= 0 && j.get<unsigned long long>() <= static_cast<unsigned long long>(hi);
        if (ok) v = static_cast<int>(j.get<unsigned long long>());
    } else if (j.is_number_integer()) {
        ok = j.get<long long>() >= lo && j.get<long long>() <= hi;
        if (ok) v = static_cast<int>(j.get<long long>());
    } else if (j.is_number_float()) {
        double d = j.get<double>();
        ok       = d == std::floor(d) && d >= lo && d <= hi;
        if (ok) v = static_cast<int>(d);
    }
    if (!ok || v < lo || v > hi)
        throw BadRequest{what + " must be " + range_text(lo, hi) + ", not " + shown(j)};
    return v;
}

int required_int(const json& body, const char* field, int lo, int hi) {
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

// Panel and sim variable names: letters, digits and _ (panel), also spaces,
// ':' and '.' (sim variables such as "GPS WP DISTANCE").
void check_name(const std::string& name, bool sim_variable) {
    bool ok = !name.empty() && name.size() <= kMaxNameLength;
    for (char c : name) {
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        ok          = ok && (letter || (sim_variable && (c == ' ' || c == ':' || c == '.')));
    }
    if (!ok)
        throw BadRequest{std::string(sim_variable ? "sim" : "panel") + " variable name " + shown(json(name)) +
                         " must be 1 to " + std::to_string(kMaxNameLength) + " letters, digits or _" +
                         (sim_variable ? ", spaces, ':' or '.'" : "")};
}

// The names and numbers of a body such as {"SW_COM1_ON": 1}, all checked
// before any is used.
std::vector<std::pair<std::string, double>> named_values(const json& body, bool sim_variables) {
    object_body(body, "the body");
    std::vector<std::pair<std::string, double>> values;
    for (auto it = body.begin(); it != body.end(); ++it) {
        check_name(it.key(), sim_variables);
        values.emplace_back(it.key(), number(it.value(), it.key()));
    }
    return values;
}

int query_int(const httplib::Request& req, const char* name, int lo, int hi) {
    if (!req.has_param(name)) throw BadRequest{std::string("the query needs ") + name};
    std::string text = req.get_param_value(name);
    long long v      = 0;
    if (!parse_whole(text, v) || v < lo || v > hi)
        throw BadRequest{std::string(name) + " must be " + range_text(lo, hi) + ", not " + shown(json(text))};
    return static_cast<int>(v);
}

// The last placement number, for range checks.
int last_placement(const BenchSimulation& host) {
    return static_cast<int>(host.placement_count()) - 1;
}

void reply(httplib::Response& res, const json& body, int status = 200) {
    res.status = status;
    res.set_content(json_text(body), "application/json");
}

void reply_error(httplib::Response& res, int status, const std::string& message) {
    reply(res, json{{"error", message}}, status);
}

std::string too_large() {
    return "the bench takes request bodies of at most " + std::to_string(kMaxBody) + " bytes";
}

// The local time as strftime formats it.
std::string local_time(const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char buf[64];
    size_t n = std::strftime(buf, sizeof buf, format, &parts);
    return std::string(buf, n);
}

// What the host holds for the simulation, carried from one load of the
// module to the next.
struct HostValues {
    std::vector<std::pair<int, uint32_t>> words; // decimal-digit tokens
    std::vector<std::pair<int, double>> floats;  // the other tokens, the tick among them
    std::map<std::string, double> vars, sim;
    std::set<int> failures;
    bool night    = false;
    int selection = 0;
};

HostValues host_values(const BenchSimulation& host) {
    HostValues v;
    for (const TokenInfo& t : token_table()) {
        if (t.kind == TokenKind::Bcd)
            v.words.emplace_back(t.id, host.token_word(t.id));
        else
            v.floats.emplace_back(t.id, host.token(t.id));
    }
    v.vars      = host.vars();
    v.sim       = host.sim_vars();
    v.failures  = host.failures();
    v.night     = host.night();
    v.selection = host.selection();
    return v;
}

void restore_values(BenchSimulation& host, const HostValues& v) {
    std::string ignored;
    for (const auto& w : v.words)
        host.set_token_word(w.first, w.second, ignored);
    for (const auto& f : v.floats)
        host.set_token(f.first, f.second, ignored);
    for (const auto& var : v.vars)
        host.set_var(var.first, var.second);
    for (const auto& var : v.sim)
        host.set_sim_var(var.first, var.second);
    host.set_failures(v.failures);
    host.set_night(v.night);
    host.set_selection(v.selection);
}

std::string listen_address(const std::string& bind, int port) {
    bool ipv6 = bind.find(':') != std::string::npos;
    return "http://" + (ipv6 ? "[" + bind + "]" : bind) + ":" + std::to_string(port) + "/";
}

} // namespace

struct BenchServer::Impl {
    BenchOptions options;
    BenchSettings settings;
    httplib::Server http;
    int port = 0;
    std::thread sim_thread, http_thread;
    std::atomic<bool> listen_ended{false};

    // Requests hand work to the simulation thread, which alone touches the host.
    struct Command {
        std::function<void()> run;
        std::promise<bool> done;
    };
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Command> commands;
    bool stopping = false;

    // Simulation thread only.
    std::unique_ptr<BenchSimulation> host; // null only when no copy of the module would load again
    std::vector<std::string> gauges;       // the placements, in order, placed again at every load
    bool from_panel = false;
    PanelWindow window; // the panel configuration's window, when the gauges come from one
    std::vector<int> window_placements;
    std::vector<std::string> line_reasons; // per line of the window: why it does not run, or empty
    ModulesSimulation* modules = nullptr;  // the host, when it runs the modules of a gauges folder
    json problems              = json::array();
    json layout; // where the page draws that window's gauges
    EventLog events;
    std::vector<Frame> frames;
    unsigned long long last_frame_seq = 0; // picture numbers run on over reloads
    bool paused                       = false;
    double speed                      = 1.0;
    std::string run_error;
    Clock::time_point next_update, next_poll;

    // The module: the file the user named, watched for rebuilds, and the
    // private copy the host runs.
    std::string module_path;
    ModuleCopies copies;
    std::string loaded_copy;
    FileSignature loaded_file, seen_file, failed_file;
    bool reload_failed = false;
    std::string module_error;   // why the changed file did not load, until one does
    std::string module_message; // when the module was loaded
    std::string build;          // the host's build that runs it: "native" or "windows (wine)"
    int generation = 0;         // loads of a rebuilt file
    HostValues carried;         // the values of a host that is gone

    // Recording.
    BenchRecorder recorder;
    std::string recording_file, last_recording, recording_end, last_trace;
    std::unique_ptr<std::ostringstream> trace_text;
    bool tracing   = false; // the recording keeps the trace in trace_text
    bool trace_cut = false;

    // Hands the host's reports to the event log, the recorder and the trace.
    struct Relay : BenchListener {
        Impl* impl = nullptr;
        void on_update() override { impl->recorder.update(); }
        void on_event(const HostEvent& e) override { impl->events.on_event(e); }
        void on_trace(const std::string& lines) override { impl->on_trace(lines); }
    } relay;

    // An API call: its path, whether it takes a POST (with a JSON body) or a
    // GET, and what it does on the simulation thread.
    struct Route {
        std::string path;
        bool post;
        json (Impl::*work)(const httplib::Request& req, const json& body);
        bool needs_host = true;
    };
    std::vector<Route> routes;

    bool setup(std::string& error);
    bool place_panel(std::string& error);
    bool open_modules(std::string& error);
    json describe_layout();
    void refuse_down(int placement) const;
    void simulate(std::promise<std::string>& ready);
    bool step(int count, std::string& error);
    void log(const std::string& line);
    void guarded(const char* what, const std::function<void()>& work);
    void on_trace(const std::string& lines);
    bool open_copy(const std::string& copy, std::string& error);

    // Loading the module again.
    bool fresh_host(const std::string& copy, const HostValues& values, std::string& error);
    bool swap_module(const std::string& copy, bool first_update, std::string& error);
    bool check_module(const std::string& copy, std::string& error);
    void poll_module();
    void reload_module(const FileSignature& now);
    void reload_refused(const FileSignature& now, const std::string& error);
    std::string original_names(const std::string& message, const std::string& copy) const;

    // Recording.
    void end_recording(const std::string& why);
    void refuse_while_held() const;
    json recording_state() const;
    json module_state() const;
    void serve_recording(const httplib::Request& req, httplib::Response& res, bool trace);
    bool call(std::function<void()> work);
    void add_routes();
    void respond(const httplib::Request& req, const std::string& body, httplib::Response& res);
    void dispatch(const httplib::Request& req, const std::string& body, httplib::Response& res);
    void serve_asset(const httplib::Request& req, httplib::Response& res);
    void serve_frame(const httplib::Request& req, httplib::Response& res);

    void refresh_frame(size_t placement);
    // The placement's picture at the frame's number, drawn when it is not yet,
    // with the rectangle that changed since the one drawn before; null with a
    // message on an error.
    const Image* draw_frame(size_t placement, std::string& error);
    // The rectangle that changed from picture `since` to the frame's, false when
    // the changes kept do not reach back to it or one redrew the face whole.
    bool changed_since(const Frame& f, unsigned long long since, PixelRect& box) const;

    // The API calls, run on the simulation thread; a BadRequest they throw
    // becomes a 400 with its message.
    json api_panel(const httplib::Request& req, const json& body);
    json api_state(const httplib::Request& req, const json& body);
    json api_hover(const httplib::Request& req, const json& body);
    json api_vars(const httplib::Request& req, const json& body);
    json api_sim(const httplib::Request& req, const json& body);
    json api_tokens(const httplib::Request& req, const json& body);
    json api_failures(const httplib::Request& req, const json& body);
    json api_light(const httplib::Request& req, const json& body);
    json api_selection(const httplib::Request& req, const json& body);
    json api_run(const httplib::Request& req, const json& body);
    json api_step(const httplib::Request& req, const json& body);
    json api_press(const httplib::Request& req, const json& body);
    json api_release(const httplib::Request& req, const json& body);
    json api_record(const httplib::Request& req, const json& body);
    json api_elements(const httplib::Request& req, const json& body);
};

bool BenchServer::Impl::setup(std::string& error) {
    if (!options.gauges_dir.empty()) {
        if (!open_modules(error)) return false;
    } else {
        module_path = options.module_path.empty() ? default_module_path() : options.module_path;
        if (!copies.open(error) || !copies.copy(module_path, module_path, loaded_copy, loaded_file, error))
            return false;
        seen_file = loaded_file;
        if (!open_copy(loaded_copy, error)) {
            error = original_names(error, loaded_copy);
            return false;
        }
    }
    if (!options.panel_path.empty()) {
        if (!place_panel(error)) return false;
    } else {
        for (const std::string& name : default_placement_order(host->gauge_names()))
            if (!host->place(name, error)) return false;
    }
    for (size_t i = 0; i < host->placement_count(); ++i)
        gauges.push_back(host->placement(i).name);
    set_starting_values(*host);
    // One update before the first request, so that every gauge has a picture.
    if (!host->update(error)) {
        error = original_names(error, loaded_copy);
        return false;
    }
    relay.impl = this;
    host->set_listener(&relay);
    build = host->build();
    frames.assign(host->placement_count(), Frame());
    module_message = "module loaded at " + local_time("%H:%M:%S");
    return true;
}

// Places the gauges of the panel configuration's window and keeps where the
// page is to draw them, this module's and the others'.
bool BenchServer::Impl::place_panel(std::string& error) {
    PanelConfig config;
    if (!load_panel_config(options.panel_path, config, error)) return false;
    int n = static_cast<int>(config.windows.size());
    if (options.panel_window < 0 || options.panel_window >= n) {
        error = options.panel_path + " has " + std::to_string(n) + " window" + (n == 1 ? "" : "s") +
                (n > 0 ? ", numbered from 0 to " + std::to_string(n - 1) : std::string()) +
                "; there is no window " + std::to_string(options.panel_window);
        return false;
    }
    window = config.windows[static_cast<size_t>(options.panel_window)];
    line_reasons.assign(window.gauges.size(), "");
    if (modules != nullptr) {
        // Every line runs in its module's host, or says why it cannot.
        for (size_t i = 0; i < window.gauges.size(); ++i) {
            const PanelGauge& g = window.gauges[i];
            std::string why;
            bool placed = modules->place_line(g.module, g.gauge, why);
            window_placements.push_back(placed ? static_cast<int>(host->placement_count()) - 1 : -1);
            if (!placed) line_reasons[i] = why;
        }
    } else {
        auto place = [this](const std::string& gauge, int& placement, std::string& why) {
            if (!host->place(gauge, why)) return false;
            placement = static_cast<int>(host->placement_count()) - 1;
            return true;
        };
        // A renamed copy of the module runs the lines that name it by its new
        // name; the lines naming a folder of XML gauges run in the same host.
        std::vector<std::string> xml_dirs = xml_gauge_dirs(options.panel_path);
        if (!host->set_xml_gauge_dirs(xml_dirs)) xml_dirs.clear();
        if (!place_window(place, window, window_placements, error, module_name_of_file(module_path),
                          xml_dirs)) {
            error = options.panel_path + ": " + error;
            return false;
        }
        for (size_t i = 0; i < window.gauges.size() && i < window_placements.size(); ++i)
            if (window_placements[i] < 0)
                line_reasons[i] = "another module: the bench runs " + module_path +
                                  " alone (--gauges DIR runs every module the window names)";
    }
    for (const PanelProblem& p : config.problems)
        problems.push_back("line " + std::to_string(p.line) + ": " + p.message);
    from_panel = true;
    layout     = describe_layout();
    return true;
}

// The window laid out with the faces of the module the host runs.
json BenchServer::Impl::describe_layout() {
    json laid_out = json::array();
    std::vector<PlacementFace> faces;
    for (size_t i = 0; i < host->placement_count(); ++i) {
        BenchPlacement p = host->placement(i);
        faces.push_back({p.size_x, p.width, p.height});
    }
    std::vector<LaidOutGauge> laid = lay_out_window(faces, window, window_placements, 1.0);
    for (size_t i = 0; i < laid.size(); ++i) {
        const LaidOutGauge& g = laid[i];
        json j                = {{"label", g.label},
                                 {"module", window.gauges[i].module},
                                 {"gauge", window.gauges[i].gauge},
                                 {"x", g.x},
                                 {"y", g.y},
                                 {"width", g.width},
                                 {"height", g.height}};
        j["placement"]        = g.placement >= 0 ? json(g.placement) : json(nullptr);
        std::string reason    = g.placement >= 0 ? host->placement_down(g.placement) : line_reasons[i];
        if (!reason.empty()) j["reason"] = reason;
        laid_out.push_back(j);
    }
    int width = window.width, height = window.height;
    for (const json& g : laid_out) {
        width  = std::max(width, g["x"].get<int>() + g["width"].get<int>());
        height = std::max(height, g["y"].get<int>() + g["height"].get<int>());
    }
    return {{"file", options.panel_path}, {"window", window.title}, {"width", width},
            {"height", height},           {"gauges", laid_out},     {"problems", problems}};
}

// The host of a gauges folder: each module a window line names runs in a
// child of its own, from a private copy of its file.
bool BenchServer::Impl::open_modules(std::string& error) {
    if (options.panel_path.empty()) {
        error = "--gauges " + options.gauges_dir +
                " looks up the modules a panel window names; give --panel FILE";
        return false;
    }
    if (!options.module_path.empty()) {
        error = "--gauges " + options.gauges_dir + " finds every module in that folder; leave out --module " +
                options.module_path;
        return false;
    }
    struct stat st {};
    if (stat(options.gauges_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "--gauges " + options.gauges_dir + " is not a folder";
        return false;
    }
    if (!copies.open(error)) return false;
    ModuleHosts hosts;
    hosts.native_host =
        options.native_host.empty() ? program_folder() + "/avistack-sim" : options.native_host;
    hosts.font = options.font_path;
    ModuleCopier copier;
    copier.copy = [this](const std::string& source, std::string& copy, std::string& why) {
        FileSignature ignored;
        return copies.copy(source, source, copy, ignored, why);
    };
    copier.as_original = [this](const std::string& message, const std::string& copy,
                                const std::string& source) {
        return copies.as_original(message, copy, source);
    };
    std::unique_ptr<ModulesSimulation> made = open_modules_simulation(options.gauges_dir, hosts, copier);
    modules                                 = made.get();
    host                                    = std::move(made);
    module_path                             = options.gauges_dir;
    return true;
}

// A request to a placement whose module's host is gone is refused with why.
void BenchServer::Impl::refuse_down(int placement) const {
    std::string down = host->placement_down(placement);
    if (!down.empty())
        throw BadRequest{"placement " + std::to_string(placement) + " does not run: " + down, 409};
}

bool BenchServer::Impl::step(int count, std::string& error) {
    for (int i = 0; i < count; ++i) {
        if (host->update(error)) continue;
        error     = original_names(error, loaded_copy);
        run_error = error;
        paused    = true;
        return false;
    }
    return true;
}

void BenchServer::Impl::log(const std::string& line) {
    if (settings.log) settings.log(line);
}

void BenchServer::Impl::on_trace(const std::string& lines) {
    if (!tracing || !trace_text) return;
    *trace_text << lines;
    if (static_cast<size_t>(trace_text->tellp()) <= kMaxTrace) return;
    // A trace this long is no use to compare; the recording goes on without it.
    tracing = false;
    if (host) host->set_tracing(false);
    trace_text.reset();
    trace_cut = true;
}

// The module file's copy in a host of the build it was made for.
bool BenchServer::Impl::open_copy(const std::string& copy, std::string& error) {
    host = open_simulation(copy, module_path, options.font_path, error);
    return host != nullptr;
}

// The simulation thread's own work: a fault in it stops the run with a
// message that the page shows, and the bench goes on answering.
void BenchServer::Impl::guarded(const char* what, const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        run_error = std::string("internal error in ") + what + ": " + e.what();
        paused    = true;
        log("avistack-sim: " + run_error);
    } catch (...) {
        run_error = std::string("internal error in ") + what;
        paused    = true;
        log("avistack-sim: " + run_error);
    }
}

void BenchServer::Impl::simulate(std::promise<std::string>& ready) {
    std::string error;
    if (!setup(error)) {
        if (host) host->set_listener(nullptr);
        host.reset();
        ready.set_value(error.empty() ? "the panel could not be set up" : error);
        return;
    }
    ready.set_value("");
    next_update = Clock::now();
    next_poll   = Clock::now() + settings.poll;
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
        auto pending = [this] { return stopping || !commands.empty(); };
        bool running = !paused && host;
        wake.wait_until(lock, running ? std::min(next_update, next_poll) : next_poll, pending);
        std::deque<Command> work;
        work.swap(commands);
        lock.unlock();
        for (Command& c : work) {
            // What a request's work throws goes back to the request.
            try {
                c.run();
                c.done.set_value(true);
            } catch (...) {
                c.done.set_exception(std::current_exception());
            }
        }
        if (!paused && host && Clock::now() >= next_update) {
            guarded("an update", [&] { step(1, error); });
            auto period = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(1.0 / (kUpdatesPerSecond * speed)));
            next_update += period;
            // After a stall, go on from now rather than catch up in a burst.
            if (Clock::now() - next_update > std::chrono::milliseconds(500))
                next_update = Clock::now() + period;
        }
        if (Clock::now() >= next_poll) {
            guarded("looking at the module file", [&] { poll_module(); });
            next_poll = Clock::now() + settings.poll;
        }
        lock.lock();
    }
    for (Command& c : commands)
        c.done.set_value(false);
    commands.clear();
    lock.unlock();
    if (host) host->set_listener(nullptr);
    host.reset();
}

// --- loading the module again ----------------------------------------------

std::string BenchServer::Impl::original_names(const std::string& message, const std::string& copy) const {
    return copies.as_original(message, copy, module_path);
}

// A host on the copy, with the bench's gauges placed in their order and the
// values set; it has loaded no placement and run no update yet.
bool BenchServer::Impl::fresh_host(const std::string& copy, const HostValues& values, std::string& error) {
    if (!open_copy(copy, error)) return false;
    for (const std::string& name : gauges) {
        if (host->place(name, error)) continue;
        host.reset();
        return false;
    }
    restore_values(*host, values);
    host->set_listener(&relay);
    build = host->build();
    if (from_panel) layout = describe_layout();
    return true;
}

// Unloads the module the host runs (the kill services, then the library with
// the host) and loads the copy in its place, with the same gauges and values.
// With first_update the new host runs one update, as at the start, so that
// every gauge has a picture again; without, it is left as a scenario finds a
// fresh host. When the copy fails, the one the bench had is loaded again.
bool BenchServer::Impl::swap_module(const std::string& copy, bool first_update, std::string& error) {
    if (host) carried = host_values(*host);
    if (host) host->set_listener(nullptr);
    host.reset();
    bool ok = fresh_host(copy, carried, error) && (!first_update || host->update(error));
    if (ok) {
        copies.remove(loaded_copy);
        loaded_copy = copy;
    } else {
        error = original_names(error, copy);
        if (host) host->set_listener(nullptr);
        host.reset();
        copies.remove(copy);
        std::string again;
        if (!fresh_host(loaded_copy, carried, again)) {
            module_error = "no module is loaded: " + original_names(again, loaded_copy);
            log("avistack-sim: " + module_error);
        } else if (!host->update(again)) {
            run_error = original_names(again, loaded_copy);
            paused    = true;
        }
    }
    for (Frame& f : frames)
        f.valid = false;
    return ok;
}

// What a host would refuse of the copy, found before the module it runs is
// unloaded: no library, no Linkage or ImportTable, or a gauge of the bench's
// missing from the gauge table.
bool BenchServer::Impl::check_module(const std::string& copy, std::string& error) {
    // This process cannot open a Windows module; its host reports what it
    // refuses, and the bench then goes back to the module it had.
    if (is_windows_module(copy)) return true;
    std::unique_ptr<Module> m = Module::open(copy, error);
    if (!m) return false;
    GAUGESLINKAGE* linkage = m->linkage();
    if (linkage->ModuleID != GAUGES_MODULE_ID || linkage->ModuleVersion != GAUGES_MODULE_VERSION) {
        error = "module " + copy + " is not a gauge module (identifier or version does not match)";
        return false;
    }
    for (const std::string& name : gauges) {
        bool found = false;
        for (GAUGEHDR* const* g = linkage->gauge_header_ptr; *g != nullptr && !found; ++g)
            found = name == (*g)->gauge_name;
        if (!found) {
            error = "module " + copy + " has no gauge \"" + name + "\"";
            return false;
        }
    }
    return true;
}

// Looks at the module file. A new version is loaded once it has held still
// from one look to the next, so that a build still writing it is left alone;
// one that does not load is tried again when it changes again.
void BenchServer::Impl::poll_module() {
    // The modules of a gauges folder run as they were found at the start.
    if (modules != nullptr) return;
    FileSignature now = file_signature(module_path);
    if (now == loaded_file) {
        seen_file = now;
        if (host) reload_failed = false, module_error.clear();
        return;
    }
    if (now != seen_file) {
        seen_file = now;
        return;
    }
    if (reload_failed && now == failed_file) return;
    reload_module(now);
}

void BenchServer::Impl::reload_module(const FileSignature& now) {
    std::string copy, error;
    FileSignature copied;
    if (!copies.copy(module_path, module_path, copy, copied, error)) {
        FileSignature later = file_signature(module_path);
        if (later != now) { // still being written: the next look tries again
            seen_file = later;
            return;
        }
        return reload_refused(now, error);
    }
    if (copied != now) {
        copies.remove(copy);
        seen_file = copied;
        return;
    }
    if (!check_module(copy, error)) {
        copies.remove(copy);
        return reload_refused(now, original_names(error, copy));
    }
    std::string when = local_time("%H:%M:%S");
    if (recorder.active()) end_recording("the module was reloaded at " + when);
    if (!swap_module(copy, true, error)) return reload_refused(now, error);
    loaded_file    = copied;
    seen_file      = copied;
    reload_failed  = false;
    module_error   = "";
    module_message = "module reloaded at " + when;
    run_error.clear();
    ++generation;
    log("avistack-sim: " + module_message + " (" + module_path + ")");
}

void BenchServer::Impl::reload_refused(const FileSignature& now, const std::string& error) {
    reload_failed = true;
    failed_file   = now;
    if (error == module_error) return;
    module_error = error;
    log("avistack-sim: the rebuilt module did not load: " + error +
        "; the bench goes on with the one it has");
}

// --- recording ----------------------------------------------------------------

void BenchServer::Impl::end_recording(const std::string& why) {
    last_recording = recorder.stop();
    recording_end  = why;
    last_trace     = trace_text ? trace_text->str() : std::string();
    tracing        = false;
    if (host) host->set_tracing(false);
    trace_text.reset();
}

void BenchServer::Impl::refuse_while_held() const {
    if (recorder.holding())
        throw BadRequest{"the recording holds the mouse button's click until it comes up; let go of it first",
                         409};
}

json BenchServer::Impl::recording_state() const {
    bool active = recorder.active();
    return {{"active", active},
            {"steps", active ? recorder.steps() : 0},
            {"updates", active ? recorder.updates() : 0},
            {"available", active || !last_recording.empty()},
            {"file", recording_file},
            {"trace", active ? trace_text != nullptr : !last_trace.empty()},
            {"trace_cut", trace_cut},
            {"ended", recording_end.empty() ? json(nullptr) : json(recording_end)}};
}

json BenchServer::Impl::module_state() const {
    return {
        {"path", module_path},       {"build", build},
        {"loaded", host != nullptr}, {"generation", generation},
        {"message", module_message}, {"error", module_error.empty() ? json(nullptr) : json(module_error)}};
}

bool BenchServer::Impl::call(std::function<void()> work) {
    Command c;
    c.run                  = std::move(work);
    std::future<bool> done = c.done.get_future();
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) return false;
        commands.push_back(std::move(c));
    }
    wake.notify_all();
    return done.get();
}

void BenchServer::Impl::refresh_frame(size_t p) {
    Frame& f = frames[p];
    // A module loaded afresh for a recording has drawn nothing yet: the page
    // keeps the last picture until its first update.
    if (f.valid && host->updates_run() == 0) return;
    std::string key = host->picture_key(static_cast<int>(p));
    if (f.valid && key == f.key) return;
    f.key   = std::move(key);
    f.valid = true;
    f.seq   = ++last_frame_seq;
    f.png.reset();
}

static PixelRect hull(const PixelRect& a, const PixelRect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

// The smallest rectangle that holds every pixel where two pictures of the same
// size differ; empty when none does.
static PixelRect differing(const Image& a, const Image& b) {
    PixelRect box;
    const size_t row = size_t(a.width) * 4;
    for (int y = 0; y < a.height; ++y) {
        const uint8_t* p = &a.rgba[size_t(y) * row];
        const uint8_t* q = &b.rgba[size_t(y) * row];
        if (std::memcmp(p, q, row) == 0) continue;
        int left = 0, right = a.width - 1;
        while (std::memcmp(p + size_t(left) * 4, q + size_t(left) * 4, 4) == 0)
            ++left;
        while (std::memcmp(p + size_t(right) * 4, q + size_t(right) * 4, 4) == 0)
            --right;
        box = hull(box, {left, y, right - left + 1, 1});
    }
    return box;
}

const Image* BenchServer::Impl::draw_frame(size_t p, std::string& error) {
    Frame& f = frames[p];
    if (f.drawn == f.seq && f.drawn != 0) return &f.picture;
    Image next;
    if (!host->render_placement(static_cast<int>(p), next, error)) return nullptr;
    FrameChange change;
    change.from  = f.drawn;
    change.to    = f.seq;
    change.whole = f.drawn == 0 || next.width != f.picture.width || next.height != f.picture.height;
    if (!change.whole) change.box = differing(f.picture, next);
    f.changes.push_back(change);
    if (f.changes.size() > kKeptFrameChanges) f.changes.pop_front();
    f.picture = std::move(next);
    f.drawn   = f.seq;
    return &f.picture;
}

bool BenchServer::Impl::changed_since(const Frame& f, unsigned long long since, PixelRect& box) const {
    box = {};
    if (since == f.seq) return true;
    if (f.changes.empty() || f.changes.back().to != f.seq) return false;
    for (auto it = f.changes.rbegin(); it != f.changes.rend(); ++it) {
        if (it->whole) return false;
        box = hull(box, it->box);
        if (it->from == since) return true;
        auto older = std::next(it);
        if (older != f.changes.rend() && older->to != it->from) return false;
    }
    return false;
}

// The w x h rectangle of image at (x, y), which lies inside it.
static Image crop(const Image& image, const PixelRect& r) {
    Image out;
    out.width  = r.w;
    out.height = r.h;
    out.rgba.resize(size_t(r.w) * size_t(r.h) * 4);
    for (int y = 0; y < r.h; ++y)
        std::memcpy(&out.rgba[size_t(y) * size_t(r.w) * 4],
                    &image.rgba[(size_t(r.y + y) * size_t(image.width) + size_t(r.x)) * 4], size_t(r.w) * 4);
    return out;
}

json BenchServer::Impl::api_panel(const httplib::Request&, const json&) {
    json placements = json::array();
    for (size_t i = 0; i < host->placement_count(); ++i) {
        BenchPlacement p = host->placement(i);
        placements.push_back({{"placement", i},
                              {"gauge", p.name},
                              {"index", p.index},
                              {"width", p.width},
                              {"height", p.height}});
    }
    json tokens = json::array();
    for (const TokenInfo& t : token_table())
        tokens.push_back({{"id", t.id},
                          {"name", t.name},
                          {"kind", t.kind == TokenKind::Bcd ? "bcd" : "float"},
                          {"meaning", t.meaning}});
    // Reasons change when a module's host dies.
    if (from_panel) layout = describe_layout();
    return {{"gauges", host->gauge_names()},
            {"placements", placements},
            {"layout", layout},
            {"tokens", tokens},
            {"generation", generation},
            {"updates_per_second", kUpdatesPerSecond}};
}

json BenchServer::Impl::api_state(const httplib::Request&, const json&) {
    json tokens = json::object(), frame_seqs = json::array();
    for (size_t i = 0; i < frames.size(); ++i) {
        if (host) refresh_frame(i);
        frame_seqs.push_back(frames[i].seq);
    }
    json answer = {{"paused", paused},
                   {"speed", speed},
                   {"frames", frame_seqs},
                   {"events", events.to_json()},
                   {"module", module_state()},
                   {"recording", recording_state()},
                   {"error", run_error.empty() ? json(nullptr) : json(run_error)}};
    if (!host) {
        // Nothing runs until a rebuilt module loads; the page shows why.
        answer.update({{"update", 0},
                       {"tick", 0},
                       {"night", false},
                       {"selection", 0},
                       {"holding", false},
                       {"vars", json::object()},
                       {"sim", json::object()},
                       {"tokens", tokens},
                       {"failures", json::array()}});
        return answer;
    }
    for (const TokenInfo& t : token_table())
        tokens[std::to_string(t.id)] = host->token(t.id);
    json down = json::object();
    for (size_t i = 0; i < host->placement_count(); ++i) {
        std::string why = host->placement_down(static_cast<int>(i));
        if (!why.empty()) down[std::to_string(i)] = why;
    }
    answer["down"] = down;
    answer.update({{"update", host->updates_run()},
                   {"tick", host->tick()},
                   {"night", host->night()},
                   {"selection", host->selection()},
                   {"holding", host->holding()},
                   {"vars", host->vars()},
                   {"sim", host->sim_vars()},
                   {"tokens", tokens},
                   {"failures", host->failures()}});
    return answer;
}

// Every element of every placement as the host holds it, as the trace shows
// them, with its type and the names of its callbacks where the module's
// symbol table has them.
json BenchServer::Impl::api_elements(const httplib::Request&, const json&) {
    return {{"update", host->updates_run()}, {"placements", host->elements()}};
}

json BenchServer::Impl::api_tokens(const httplib::Request&, const json& body) {
    object_body(body, "the body");
    refuse_while_held();
    std::vector<std::pair<int, double>> values;
    for (auto it = body.begin(); it != body.end(); ++it) {
        long long id = -1;
        if (!parse_whole(it.key(), id) || id < 0 || id > INT_MAX ||
            find_token(static_cast<int>(id)) == nullptr)
            throw BadRequest{"unknown token " + shown(json(it.key())) +
                             "; GET /api/panel lists the host's tokens"};
        values.emplace_back(static_cast<int>(id), number(it.value(), "token " + it.key()));
    }
    // All or nothing: when the host refuses a value, the earlier ones go back.
    std::vector<std::pair<int, uint32_t>> words;
    std::vector<std::pair<int, double>> floats;
    for (const auto& v : values) {
        if (find_token(v.first)->kind == TokenKind::Bcd)
            words.emplace_back(v.first, host->token_word(v.first));
        else
            floats.emplace_back(v.first, host->token(v.first));
    }
    for (const auto& v : values) {
        std::string why, ignored;
        if (host->set_token(v.first, v.second, why)) continue;
        for (const auto& w : words)
            host->set_token_word(w.first, w.second, ignored);
        for (const auto& f : floats)
            host->set_token(f.first, f.second, ignored);
        throw BadRequest{why};
    }
    std::vector<int> ids;
    for (const auto& v : values)
        ids.push_back(v.first);
    recorder.tokens(*host, ids);
    return {{"ok", true}};
}

json BenchServer::Impl::api_run(const httplib::Request&, const json& body) {
    only_fields(object_body(body, "the body"), {"paused", "speed"});
    bool now_paused  = body.contains("paused") ? boolean(body["paused"], "\"paused\"") : paused;
    double now_speed = body.contains("speed") ? number(body["speed"], "\"speed\"") : speed;
    if (!(now_speed >= kMinSpeed && now_speed <= kMaxSpeed))
        throw BadRequest{"\"speed\" must lie from " + trace_number(kMinSpeed) + " to " +
                         trace_number(kMaxSpeed) + ", not " + shown(body["speed"])};
    if (paused && !now_paused) {
        run_error.clear();
        next_update = Clock::now();
    }
    paused = now_paused;
    speed  = now_speed;
    return {{"paused", paused}, {"speed", speed}};
}

json BenchServer::Impl::api_hover(const httplib::Request& req, const json&) {
    int p = query_int(req, "placement", 0, last_placement(*host));
    int x = query_int(req, "x", INT_MIN, INT_MAX);
    int y = query_int(req, "y", INT_MIN, INT_MAX);
    refuse_down(p);
    Hover h = host->hover(p, x, y);
    return {{"help_id", h.help_id}, {"text", h.text}, {"cursor", h.cursor}};
}

json BenchServer::Impl::api_vars(const httplib::Request&, const json& body) {
    auto values = named_values(body, false);
    refuse_while_held();
    for (const auto& v : values)
        host->set_var(v.first, v.second);
    recorder.vars(values);
    return {{"vars", host->vars()}};
}

json BenchServer::Impl::api_sim(const httplib::Request&, const json& body) {
    auto values = named_values(body, true);
    refuse_while_held();
    for (const auto& v : values)
        host->set_sim_var(v.first, v.second);
    recorder.sim(values);
    return {{"ok", true}};
}

json BenchServer::Impl::api_failures(const httplib::Request&, const json& body) {
    only_fields(object_body(body, "the body"), {"keys"});
    if (!body.contains("keys") || !body["keys"].is_array())
        throw BadRequest{"\"keys\" must list the active failure keys"};
    std::set<int> keys;
    for (const json& k : body["keys"])
        keys.insert(whole_number(k, "a failure key", 1, INT_MAX));
    refuse_while_held();
    host->set_failures(keys);
    recorder.failures(keys);
    return {{"failures", keys}};
}

json BenchServer::Impl::api_light(const httplib::Request&, const json& body) {
    only_fields(object_body(body, "the body"), {"night"});
    if (!body.contains("night")) throw BadRequest{"\"night\" is needed"};
    bool night = boolean(body["night"], "\"night\"");
    refuse_while_held();
    host->set_night(night);
    recorder.light(night);
    return {{"night", host->night()}};
}

json BenchServer::Impl::api_selection(const httplib::Request&, const json& body) {
    only_fields(object_body(body, "the body"), {"selection"});
    int selection = required_int(body, "selection", 0, INT_MAX);
    refuse_while_held();
    host->set_selection(selection);
    recorder.selection(selection);
    return {{"selection", host->selection()}};
}

json BenchServer::Impl::api_step(const httplib::Request&, const json& body) {
    int count = 1;
    if (!body.is_null()) {
        only_fields(object_body(body, "the body"), {"count"});
        if (body.contains("count")) count = required_int(body, "count", 1, kMaxStep);
    }
    std::string why;
    if (!step(count, why)) throw BadRequest{why};
    return {{"update", host->updates_run()}};
}

json BenchServer::Impl::api_press(const httplib::Request&, const json& body) {
    only_fields(object_body(body, "the body"), {"placement", "x", "y"});
    int p = required_int(body, "placement", 0, last_placement(*host));
    int x = required_int(body, "x", INT_MIN, INT_MAX);
    int y = required_int(body, "y", INT_MIN, INT_MAX);
    refuse_down(p);
    std::string why;
    if (!host->press(p, x, y, why)) {
        refuse_down(p); // the press took the module's host down
        throw BadRequest{why};
    }
    recorder.release(); // the host let go of a button that was down before it pressed
    recorder.press(host->placement(static_cast<size_t>(p)), x, y, host->holding());
    return {{"holding", host->holding()}};
}

json BenchServer::Impl::api_release(const httplib::Request&, const json& body) {
    if (!body.is_null()) only_fields(object_body(body, "the body"), {});
    host->release();
    recorder.release();
    return {{"holding", false}};
}

// Starts a recording on the module loaded afresh, or stops it. The scenario
// is then at GET /api/recording, and with "trace" the bench's own trace of
// the recorded updates at GET /api/recording/trace.
json BenchServer::Impl::api_record(const httplib::Request&, const json& body) {
    only_fields(object_body(body, "the body"), {"recording", "trace"});
    if (!body.contains("recording")) throw BadRequest{"\"recording\" is needed"};
    bool on    = boolean(body["recording"], "\"recording\"");
    bool trace = body.contains("trace") && boolean(body["trace"], "\"trace\"");
    if (!on) {
        if (!recorder.active()) throw BadRequest{"no recording is running", 409};
        end_recording("");
        return recording_state();
    }
    if (recorder.active()) throw BadRequest{"a recording is running already; stop it first", 409};
    if (modules != nullptr)
        throw BadRequest{"a recording replays one module, and this bench runs every module of " +
                             options.gauges_dir + "; start it with --module to record",
                         409};
    // Module state (latches, timers, the fuel computer's function) cannot be
    // written into a scenario: the recording starts on the module as a
    // scenario finds it, loaded from a copy of its own.
    std::string copy, error;
    FileSignature ignored;
    if (!copies.copy(loaded_copy, module_path, copy, ignored, error) || !swap_module(copy, false, error))
        throw BadRequest{"cannot load the module afresh for the recording: " + original_names(error, copy),
                         500};
    recording_file = "bench-recording-" + local_time("%Y%m%d-%H%M%S") + ".json";
    recording_end.clear();
    last_recording.clear();
    last_trace.clear();
    trace_cut = false;
    recorder.start(*host, "recorded on the panel bench at " + local_time("%Y-%m-%d %H:%M:%S") +
                              " from the module " + module_path +
                              "; avistack-sim trace and render replay it");
    if (trace) {
        trace_text = std::make_unique<std::ostringstream>();
        tracing    = true;
        host->set_tracing(true);
    }
    return recording_state();
}

void BenchServer::Impl::add_routes() {
    // clang-format off
    routes = {
        {"/api/panel",     false, &Impl::api_panel},
        {"/api/state",     false, &Impl::api_state, false},
        {"/api/hover",     false, &Impl::api_hover},
        {"/api/vars",      true,  &Impl::api_vars},
        {"/api/sim",       true,  &Impl::api_sim},
        {"/api/tokens",    true,  &Impl::api_tokens},
        {"/api/failures",  true,  &Impl::api_failures},
        {"/api/light",     true,  &Impl::api_light},
        {"/api/selection", true,  &Impl::api_selection},
        {"/api/run",       true,  &Impl::api_run},
        {"/api/step",      true,  &Impl::api_step},
        {"/api/press",     true,  &Impl::api_press},
        {"/api/release",   true,  &Impl::api_release},
        {"/api/record",    true,  &Impl::api_record},
        {"/api/elements",  false, &Impl::api_elements},
    };
    // clang-format on

    http.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    http.set_payload_max_length(kMaxBody);
    http.set_read_timeout(kReadTimeout);
    http.set_keep_alive_timeout(kKeepAliveSeconds);
    http.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    http.set_default_headers({{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}});
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        respond(req, req.body, res);
    };
    // Bodies are read here, whatever their transfer encoding, and no further
    // than the limit: the library holds only a length-delimited body to it.
    auto reading = [this](const httplib::Request& req, httplib::Response& res,
                          const httplib::ContentReader& content) {
        std::string body;
        // A request with neither a length nor chunks has no body.
        if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding"))
            return respond(req, body, res);
        bool over  = false;
        bool whole = content([&](const char* data, size_t length) {
            over = over || length > kMaxBody - body.size();
            if (!over) body.append(data, length);
            return !over;
        });
        // The library skips a body whose length is over its limit unread.
        if (over || (!whole && req.get_header_value<uint64_t>("Content-Length") > kMaxBody))
            return reply_error(res, 413, too_large());
        if (!whole) return reply_error(res, 400, "the request's body is cut short or malformed");
        respond(req, body, res);
    };
    http.Get(".*", handler);
    http.Options(".*", handler);
    http.Post(".*", reading);
    http.Put(".*", reading);
    http.Patch(".*", reading);
    http.Delete(".*", reading);
    // What the library itself turns away (too large, malformed) gets a message too.
    http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;
        std::string message = "the request was turned away (HTTP " + std::to_string(res.status) + ")";
        if (res.status == 413)
            message = too_large();
        else if (res.status == 414)
            message = "the request's address is too long";
        else if (res.status == 400)
            message = "the request is not valid HTTP";
        reply_error(res, res.status, message);
    });
    http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string message = "internal error";
        try {
            if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            message += std::string(": ") + e.what();
        } catch (...) {
        }
        reply_error(res, 500, message);
    });
}

// Every request, from a socket or handed in: the checks every request
// passes, then its route. Whatever goes wrong becomes an answer that says so.
void BenchServer::Impl::respond(const httplib::Request& req, const std::string& body,
                                httplib::Response& res) {
    try {
        std::string refusal = req.get_header_value_count("Host") > 1
                                  ? "a request names its Host once"
                                  : host_refusal(req.get_header_value("Host"), port, options.bind);
        if (!refusal.empty()) return reply_error(res, 403, refusal);
        if (body.size() > kMaxBody) return reply_error(res, 413, too_large());
        dispatch(req, body, res);
    } catch (const BadRequest& b) {
        reply_error(res, b.status, req.path + ": " + b.message);
    } catch (const std::exception& e) {
        reply_error(res, 500, "internal error in " + req.method + " " + req.path + ": " + e.what());
    } catch (...) {
        reply_error(res, 500, "internal error in " + req.method + " " + req.path);
    }
}

void BenchServer::Impl::dispatch(const httplib::Request& req, const std::string& body,
                                 httplib::Response& res) {
    const std::string& path = req.path;
    if (path.compare(0, 5, "/api/") != 0) return serve_asset(req, res);
    if (path.compare(0, 11, "/api/frame/") == 0) return serve_frame(req, res);
    if (path == "/api/recording" || path == "/api/recording/trace")
        return serve_recording(req, res, path == "/api/recording/trace");
    const bool get = req.method == "GET" || req.method == "HEAD", post = req.method == "POST";
    for (const Route& r : routes) {
        if (path != r.path) continue;
        if (r.post ? !post : !get)
            return reply_error(res, 405, std::string("use ") + (r.post ? "POST" : "GET") + " for " + path);
        json parsed, answer;
        if (r.post) {
            // A page elsewhere can send a form or a plain-text body without
            // the browser asking first; it cannot send JSON so.
            std::string type = req.get_header_value("Content-Type");
            if (!is_json_type(type))
                throw BadRequest{type.empty()
                                     ? "send the body as application/json; the request has no "
                                       "Content-Type (an empty body needs one too)"
                                     : "send the body as application/json, not " + shown(json(type))};
            parsed = parse_body(body);
        }
        BadRequest bad;
        bool refused = false;
        bool ran     = call([&] {
            try {
                if (r.needs_host && !host)
                    throw BadRequest{module_error.empty() ? "no module is loaded" : module_error, 503};
                answer = (this->*r.work)(req, parsed);
            } catch (const BadRequest& b) {
                bad         = b;
                bad.message = original_names(b.message, loaded_copy);
                refused     = true;
            }
        });
        if (!ran) return reply_error(res, 503, "the bench is shutting down");
        if (refused) return reply_error(res, bad.status, path + ": " + bad.message);
        return reply(res, answer);
    }
    reply_error(res, 404, "no such API: " + req.method + " " + path);
}

// The page and its assets, from memory.
void BenchServer::Impl::serve_asset(const httplib::Request& req, httplib::Response& res) {
    std::string served;
    for (const BenchAsset* a = bench_assets; a->path != nullptr; ++a) {
        if (req.path == a->path) {
            if (req.method != "GET" && req.method != "HEAD")
                return reply_error(res, 405, "use GET for " + req.path);
            res.set_content(reinterpret_cast<const char*>(a->data), a->size, a->content_type);
            return;
        }
        served += std::string(served.empty() ? "" : ", ") + a->path;
    }
    reply_error(res, 404, "no such page: " + req.path + " (the bench serves " + served + " and /api/)");
}

// /api/frame/N.png: placement N as the host draws it now. X-Bench-Frame
// carries the number of the picture, which /api/state also lists. With
// ?since=S, the number of the picture the page shows, the answer may instead
// be the rectangle that changed since, as a PNG placed by X-Bench-Rect
// ("x,y,w,h" in face pixels), or 204 when no pixel changed. The simulation
// thread draws; the request's thread encodes, the slow part, and hands the PNG
// back for the requests that follow.
void BenchServer::Impl::serve_frame(const httplib::Request& req, httplib::Response& res) {
    if (req.method != "GET" && req.method != "HEAD") return reply_error(res, 405, "use GET for " + req.path);
    const std::string name = req.path.substr(11);
    long long since        = -1;
    if (req.has_param("since") && (!parse_whole(req.get_param_value("since"), since) || since < 0))
        return reply_error(res, 400, "since takes the number of a picture, a whole number from 0");
    std::shared_ptr<const std::string> png;
    Image image;
    std::string bad, failed, gone;
    bool host_missing = false, part = false;
    PixelRect box;
    size_t placement       = 0;
    unsigned long long seq = 0;
    bool ran               = call([&] {
        if (!host) {
            bad          = module_error.empty() ? "no module is loaded" : module_error;
            host_missing = true;
            return;
        }
        long long p = -1;
        bool named  = name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0 && name[0] != '-' &&
                     parse_whole(name.substr(0, name.size() - 4), p);
        if (!named || p > last_placement(*host)) {
            bad = "no frame " + shown(json(name)) +
                  ": ask for /api/frame/N.png with a placement N from 0 to " +
                  std::to_string(last_placement(*host));
            return;
        }
        placement        = static_cast<size_t>(p);
        std::string down = host->placement_down(static_cast<int>(p));
        if (!down.empty()) {
            gone = "placement " + std::to_string(p) + " does not run: " + down;
            return;
        }
        refresh_frame(placement);
        Frame& f = frames[placement];
        seq      = f.seq;
        if (since >= 0 && f.part.png && f.part.since == static_cast<unsigned long long>(since) &&
            f.part.seq == seq) {
            part = true;
            box  = f.part.box;
            png  = f.part.png;
            return;
        }
        png = f.png;
        if (png && since < 0) return;
        const Image* kept = draw_frame(placement, failed);
        if (kept == nullptr) return;
        part = since >= 0 && changed_since(f, static_cast<unsigned long long>(since), box);
        if (part && !box.empty())
            image = crop(*kept, box);
        else if (!part && !png)
            image = *kept;
    });
    if (!ran) return reply_error(res, 503, "the bench is shutting down");
    if (!bad.empty()) return reply_error(res, host_missing ? 503 : 400, bad);
    if (!gone.empty()) return reply_error(res, 409, gone);
    if (!failed.empty()) {
        // A module whose host died while it drew: refused with why, as after.
        std::string down;
        call([&] { down = host ? host->placement_down(static_cast<int>(placement)) : std::string(); });
        if (!down.empty())
            return reply_error(res, 409, "placement " + std::to_string(placement) + " does not run: " + down);
        return reply_error(res, 500, "cannot draw " + name + ": " + failed);
    }
    res.set_header("X-Bench-Frame", std::to_string(seq));
    if (part && box.empty()) {
        res.status = 204;
        return;
    }
    if (!png || (part && image.width > 0)) {
        auto encoded = std::make_shared<std::string>();
        if (!encode_png(image, *encoded, failed))
            return reply_error(res, 500, "cannot draw " + name + ": " + failed);
        png = encoded;
        call([&] {
            Frame& f = frames[placement];
            if (f.seq != seq) return;
            if (part)
                f.part = {static_cast<unsigned long long>(since), seq, box, png};
            else
                f.png = png;
        });
    }
    if (part)
        res.set_header("X-Bench-Rect", std::to_string(box.x) + "," + std::to_string(box.y) + "," +
                                           std::to_string(box.w) + "," + std::to_string(box.h));
    res.set_content(*png, "image/png");
}

// GET /api/recording: the scenario of the recording that runs (as far as it
// has come) or of the last one, as a file to save. /api/recording/trace: the
// trace lines the bench wrote for its updates, when the recording kept them.
void BenchServer::Impl::serve_recording(const httplib::Request& req, httplib::Response& res, bool trace) {
    if (req.method != "GET" && req.method != "HEAD") return reply_error(res, 405, "use GET for " + req.path);
    std::string text, file;
    bool kept = false, cut = false,
         ran = call([&] {
             bool active = recorder.active();
             file        = recording_file;
             cut         = trace_cut;
             if (!trace) {
                 text = active ? recorder.text() : last_recording;
                 kept = !text.empty();
             } else {
                 kept = active ? trace_text != nullptr : !last_trace.empty();
                 text = active ? (trace_text ? trace_text->str() : std::string()) : last_trace;
             }
         });
    if (!ran) return reply_error(res, 503, "the bench is shutting down");
    if (!kept && !trace)
        return reply_error(
            res, 404,
            "nothing has been recorded yet: POST /api/record {\"recording\": true} starts a recording");
    if (!kept)
        return reply_error(
            res, 404,
            "the recording kept no trace: start it with {\"recording\": true, \"trace\": true}" +
                std::string(cut ? " (this one grew past the limit)" : ""));
    if (trace) {
        res.set_content(text, "application/x-ndjson");
        return;
    }
    res.set_header("Content-Disposition", "attachment; filename=\"" + file + "\"");
    res.set_content(text, "application/json");
}

BenchServer::BenchServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<BenchServer> BenchServer::start(const BenchOptions& options, std::string& error,
                                                const BenchSettings& settings) {
    auto impl      = std::make_unique<Impl>();
    impl->options  = options;
    impl->settings = settings;
    if (options.port < 0 || options.port > 65535) {
        error = "port " + std::to_string(options.port) + " is not from 0 to 65535";
        return nullptr;
    }
    std::promise<std::string> ready;
    std::future<std::string> setup = ready.get_future();
    Impl* self                     = impl.get();
    impl->sim_thread               = std::thread([self, &ready] { self->simulate(ready); });
    error                          = setup.get();
    if (!error.empty()) {
        impl->sim_thread.join();
        return nullptr;
    }
    std::unique_ptr<BenchServer> server(new BenchServer(std::move(impl)));
    Impl& s = *server->impl_;
    s.add_routes();
    if (!settings.listen) {
        s.port = options.port;
        return server;
    }
    if (options.port == 0) {
        s.port = s.http.bind_to_any_port(options.bind);
    } else {
        s.port = s.http.bind_to_port(options.bind, options.port) ? options.port : -1;
    }
    if (s.port < 0) {
        error = "cannot listen on " + listen_address(options.bind, options.port) +
                " (the port is in use, or the address is not one of this machine's)";
        return nullptr; // the destructor stops the simulation
    }
    s.http_thread = std::thread([&s] {
        s.http.listen_after_bind();
        s.listen_ended = true;
    });
    // Until the server runs, stop() would not reach it.
    while (!s.http.is_running() && !s.listen_ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!s.http.is_running()) {
        error = "cannot serve on " + listen_address(options.bind, s.port);
        return nullptr;
    }
    return server;
}

BenchServer::~BenchServer() {
    Impl& s = *impl_;
    s.http.stop();
    if (s.http_thread.joinable()) s.http_thread.join();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stopping = true;
    }
    s.wake.notify_all();
    if (s.sim_thread.joinable()) s.sim_thread.join();
}

BenchResponse BenchServer::handle(const BenchRequest& request) {
    httplib::Request req;
    req.method      = request.method;
    req.target      = request.target;
    size_t question = request.target.find('?');
    req.path        = httplib::detail::decode_url(request.target.substr(0, question), false);
    if (question != std::string::npos)
        httplib::detail::parse_query_text(request.target.substr(question + 1), req.params);
    for (const auto& h : request.headers)
        req.headers.emplace(h.first, h.second);
    httplib::Response res;
    impl_->respond(req, request.body, res);
    BenchResponse answer;
    // The library answers 200 for a handler that set no status.
    answer.status = res.status == -1 ? 200 : res.status;
    answer.body   = res.body;
    for (const auto& h : res.headers) {
        if (h.first == "Content-Type")
            answer.content_type = h.second;
        else
            answer.headers.emplace_back(h.first, h.second);
    }
    return answer;
}

bool BenchServer::save_recording(const std::string& folder, std::string& written, std::string& error) {
    std::string text, name;
    written.clear();
    bool ran = impl_->call([&] {
        if (!impl_->recorder.active()) return;
        impl_->end_recording("the bench was stopped");
        text = impl_->last_recording;
        name = impl_->recording_file;
    });
    if (!ran) {
        error = "the bench has stopped already";
        return false;
    }
    if (text.empty()) return true;
    return write_new_file(folder, name, text, written, error);
}

int BenchServer::port() const {
    return impl_->port;
}

std::string BenchServer::address() const {
    return listen_address(impl_->options.bind, impl_->port);
}

} // namespace sim
