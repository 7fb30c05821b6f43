/*
 * Runs a gauge panel behind a small HTTP server, so that a web page can watch it, press its
 * controls and change its inputs. One simulation thread creates, updates and destroys the Host;
 * request threads check what they can, then pass closures to it through call() and block until the
 * closure has run. The same thread's loop runs timed updates between batches of such commands.
 * Pictures are numbered, and a PNG is kept until its draw list or the night setting changes.
 * start() sets up the panel before it opens the port, and the destructor ends the HTTP side before
 * the simulation, since a request in progress may still be waiting for it.
 */
#include "sim/bench_server.h"

#include "sim/bench/assets.h"
#include "sim/host.h"
#include "sim/panel_compose.h"
#include "sim/panel_config.h"
#include "sim/scenario.h"
#include "sim/tokens.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <stb/stb_image_write.h>

#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace sim {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kUpdatesPerSecond = 18.0; // the rate of TICK18
// The speed multiplies kUpdatesPerSecond, so these limits give 1.8 to 180 updates a second. The
// lower one also keeps the period computed in simulate(), which divides by the speed, finite.
constexpr double kMinSpeed         = 0.1;
constexpr double kMaxSpeed         = 10.0;
// A step request runs as one command, and the other requests wait until it ends. The cap bounds
// that wait; 1000 updates are about 56 seconds of panel time at normal speed.
constexpr int kMaxStep             = 1000;
constexpr size_t kMaxBody          = 64 * 1024;
constexpr size_t kMaxNameLength    = 64;
constexpr size_t kEventsKept       = 20;

// A request the bench cannot act on; its message names what is wrong.
struct BadRequest {
    // Becomes the "error" text of a 400 reply. The struct does not derive from std::exception, so
    // code that wants the message has to catch BadRequest by name.
    std::string message;
};

// Keeps the last key events and tooltips the host reported.
class EventLog : public HostObserver {
  public:
    // Takes no lock, because the log belongs to the simulation thread's data. The number goes up
    // before use, so the first event is 1, and it keeps counting when old events drop out: after
    // 25 events the list holds 6 to 25, and a reader can tell which ones it has already seen.
    void on_event(const HostEvent& e) override {
        json j = {{"seq", ++seq_},
                  {"u", e.update},
                  {"kind", e.kind == HostEvent::Kind::Key ? "key" : "tooltip"},
                  {"id", e.id}};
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

// A placement's last picture: the items it was drawn from, and its PNG once
// a request has encoded it.
struct Frame {
    std::vector<DrawItem> items;
    bool night             = false;
    // False until the first refresh, so that a placement with an empty draw list still gets a
    // first picture number instead of matching the empty items above.
    bool valid             = false;
    unsigned long long seq = 0; // changes whenever the picture does
    // Null while the current picture has not been encoded. Shared ownership lets a request thread
    // go on sending these bytes after the simulation thread has dropped them for a newer picture.
    std::shared_ptr<const std::string> png;
};

// Compares bits rather than values, so a NaN equals the same NaN and does not make a new picture
// at each refresh. 0.0 and -0.0 count as different, which costs at most one extra picture.
bool same_number(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every field of the draw item, so that any change the host would draw makes
// a new picture.
bool same_item(const DrawItem& a, const DrawItem& b) {
    // A field added to DrawItem has to be added here too, or a change in it alone would leave the
    // old PNG in use.
    return a.kind == b.kind && a.bitmap_id == b.bitmap_id && a.x == b.x && a.y == b.y && a.flags == b.flags &&
           same_number(a.value, b.value) && a.picture == b.picture && a.text == b.text &&
           a.box_w == b.box_w && a.box_h == b.box_h && a.fg == b.fg && a.bg == b.bg &&
           a.highlight == b.highlight && a.font_height == b.font_height && a.highlighted == b.highlighted;
}

// The order counts as well: the same items in another order are another picture.
bool same_items(const std::vector<DrawItem>& a, const std::vector<DrawItem>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!same_item(a[i], b[i])) return false;
    return true;
}

// Called by stb with successive pieces of the file; context is the string that encode_png passes
// along.
void append_bytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// The picture as PNG bytes in memory, with the host's encoder (the host itself
// writes PNG files only).
bool encode_png(const Image& image, std::string& out, std::string& error) {
    // Checks the sizes before the encoder does int arithmetic on them. The limit is 268435455
    // pixels, so at 4 bytes each the data stays near half of INT_MAX, and width * 4 below cannot
    // overflow. The last test makes sure that the buffer really holds width * height pixels.
    if (image.width <= 0 || image.height <= 0 ||
        size_t(image.width) * size_t(image.height) > size_t(INT_MAX) / 8 ||
        image.rgba.size() != size_t(image.width) * size_t(image.height) * 4) {
        error = "the picture is empty or too large to encode";
        return false;
    }
    out.clear();
    if (!stbi_write_png_to_func(append_bytes, &out, image.width, image.height, 4, image.rgba.data(),
                                image.width * 4)) {
        error = "the picture could not be encoded";
        return false;
    }
    return true;
}

// --- reading requests -----------------------------------------------------

json parse_body(const httplib::Request& req) {
    std::string type = req.get_header_value("Content-Type");
    // Compares just the 16 characters of "application/json", so "application/json; charset=utf-8"
    // passes too. A request without the header yields an empty type and is refused.
    if (type.compare(0, 16, "application/json") != 0)
        throw BadRequest{"send the body as application/json, not \"" + type + "\""};
    try {
        return json::parse(req.body);
    } catch (const json::parse_error& e) {
        std::string what = e.what();
        // The library starts its messages with a tag such as "[json.exception.parse_error.101] ";
        // the reply keeps what follows it, or the whole text if there is no such tag.
        size_t cut       = what.find("] ");
        throw BadRequest{"the body is not valid JSON: " +
                         (cut == std::string::npos ? what : what.substr(cut + 2))};
    }
}

// Returns its own argument, so that the check can be nested in a call to only_fields. The
// reference lives as long as the caller's body.
const json& object_body(const json& body, const std::string& what) {
    if (!body.is_object()) throw BadRequest{what + " takes a JSON object, not " + body.dump()};
    return body;
}

// Refuses misspelt fields instead of ignoring them: {"sped": 2} sent to /api/run is answered with
// unknown field "sped" (expected "paused", "speed"). An empty list of fields allows only {}. The
// body must already be known to be an object.
void only_fields(const json& body, std::initializer_list<const char*> fields) {
    for (auto it = body.begin(); it != body.end(); ++it) {
        bool known = false;
        for (const char* f : fields)
            known = known || it.key() == f;
        if (known) continue;
        std::string list;
        for (const char* f : fields)
            list += std::string(list.empty() ? "" : ", ") + "\"" + f + "\"";
        throw BadRequest{"unknown field \"" + it.key() + "\" (expected " + list + ")"};
    }
}

// A whole number in text: an optional '-' and at most ten digits, nothing else.
bool parse_whole(const std::string& text, long long& out) {
    // Counts the characters after an optional '-': "-5" has one, while "" and "-" have none and
    // are refused. Ten digits are enough for any int and cannot overflow the long long.
    size_t digits = text.size() - (text.empty() || text[0] != '-' ? 0 : 1);
    if (digits == 0 || digits > 10) return false;
    auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    // The parse has to use up the whole text; "12x" stops at the x and is refused. Leading zeros
    // are accepted, so "007" is 7.
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

std::string range_text(long long lo, long long hi) {
    return "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
}

// Accepts a JSON number of any kind whose value is whole, so 3.0 counts as 3 while 2.5 is refused.
// Each branch tests the range in the number's own type before it narrows to int, so a value such
// as 1e300 is turned away without an overflowing cast.
int whole_number(const json& j, const std::string& what, int lo, int hi) {
    bool ok = false;
    int v   = 0;
    // Comes before the integer branch because the library reports unsigned numbers as integers
    // too. Testing hi >= 0 first matters: a hi of -1, which last_placement gives for an empty
    // panel, would turn into a huge unsigned limit. The lower bound is left to the test after the
    // branches.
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
        throw BadRequest{what + " must be " + range_text(lo, hi) + ", not " + j.dump()};
    return v;
}

int required_int(const json& body, const char* field, int lo, int hi) {
    // Has to come first, since operator[] on a const json object requires the key to exist.
    if (!body.contains(field)) throw BadRequest{std::string("\"") + field + "\" is needed"};
    return whole_number(body[field], std::string("\"") + field + "\"", lo, hi);
}

double number(const json& j, const std::string& what) {
    if (!j.is_number()) throw BadRequest{what + " must be a number, not " + j.dump()};
    return j.get<double>();
}

bool boolean(const json& j, const std::string& what) {
    if (!j.is_boolean()) throw BadRequest{what + " must be true or false, not " + j.dump()};
    return j.get<bool>();
}

// Panel and sim variable names: letters, digits and _ (panel), also spaces,
// ':' and '.' (sim variables such as "GPS WP DISTANCE").
void check_name(const std::string& name, bool sim_variable) {
    bool ok = !name.empty() && name.size() <= kMaxNameLength;
    for (char c : name) {
        // Plain ASCII ranges, independent of the locale; a byte of an accented letter fails them.
        // The length limit above therefore counts bytes, which for accepted names are also
        // characters.
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        ok          = ok && (letter || (sim_variable && (c == ' ' || c == ':' || c == '.')));
    }
    if (!ok)
        throw BadRequest{std::string(sim_variable ? "sim" : "panel") + " variable name " + json(name).dump() +
                         " must be 1 to " + std::to_string(kMaxNameLength) + " letters, digits or _" +
                         (sim_variable ? ", spaces, ':' or '.'" : "")};
}

// The names and numbers of a body such as {"SW_COM1_ON": 1}, all checked
// before any is used.
std::vector<std::pair<std::string, double>> named_values(const json& body, bool sim_variables) {
    object_body(body, "the body");
    // Collects the pairs instead of applying them one by one, so that a bad third entry throws
    // before the caller has changed anything for the first two. The pairs come out sorted by name,
    // not in the order sent.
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
    // Both bounds are ints, so once the value lies between them the cast below loses nothing.
    if (!parse_whole(text, v) || v < lo || v > hi)
        throw BadRequest{std::string(name) + " must be " + range_text(lo, hi) + ", not " + json(text).dump()};
    return static_cast<int>(v);
}

// The last placement number, for range checks.
int last_placement(const Host& host) {
    // Gives -1 for a host without placements. The range 0 to -1 is empty, so the callers' checks
    // then refuse every placement number.
    return static_cast<int>(host.placement_count()) - 1;
}

void reply(httplib::Response& res, const json& body, int status = 200) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void reply_error(httplib::Response& res, int status, const std::string& message) {
    reply(res, json{{"error", message}}, status);
}

std::string listen_address(const std::string& bind, int port) {
    bool ipv6 = bind.find(':') != std::string::npos;
    return "http://" + (ipv6 ? "[" + bind + "]" : bind) + ":" + std::to_string(port) + "/";
}

} // namespace

struct BenchServer::Impl {
    CliOptions cli;
    ServeOptions serve;
    httplib::Server http;
    // The port really bound, which differs from the requested one when that was 0; it is -1 after
    // a failed bind.
    int port = 0;
    std::thread sim_thread, http_thread;
    // Set by the HTTP thread when listening returns, so that start() does not wait forever for a
    // server that ended before it was seen running.
    std::atomic<bool> listen_ended{false};

    // Requests hand work to the simulation thread, which alone touches the host.
    struct Command {
        std::function<void()> run;
        // Gets true once run has returned, or false if the simulation stopped before reaching the
        // command.
        std::promise<bool> done;
    };
    // Guards commands and stopping, and goes with wake. It is not held while a command runs or the
    // host updates, so requests can queue up meanwhile.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Command> commands;
    bool stopping = false;

    // Simulation thread only.
    std::unique_ptr<Host> host;
    json layout; // the panel configuration's window, when the gauges come from one
    EventLog events;
    std::vector<Frame> frames;
    bool paused  = false;
    double speed = 1.0;
    // The message of the last failed update, shown by /api/state. It stays until /api/run resumes
    // a paused simulation.
    std::string run_error;
    Clock::time_point next_update;

    // An API call: its path, whether it takes a POST (with a JSON body) or a
    // GET, and what it does on the simulation thread.
    struct Route {
        std::string path;
        bool post;
        json (Impl::*work)(const httplib::Request& req, const json& body);
    };
    // Filled by add_routes before the server listens and only read after that, so request threads
    // use it without a lock.
    std::vector<Route> routes;

    bool setup(std::string& error);
    bool place_panel(std::string& error);
    void simulate(std::promise<std::string>& ready);
    bool step(int count, std::string& error);
    bool call(std::function<void()> work);
    void add_routes();
    void dispatch(const httplib::Request& req, httplib::Response& res);
    void serve_asset(const httplib::Request& req, httplib::Response& res);
    void serve_frame(const httplib::Request& req, httplib::Response& res);

    void refresh_frame(size_t placement);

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
};

bool BenchServer::Impl::setup(std::string& error) {
    std::string path = cli.module_path.empty() ? default_module_path() : cli.module_path;
    host             = Host::create(path, error);
    if (!host) return false;
    if (!cli.font_path.empty()) host->set_font_path(cli.font_path);
    if (!cli.panel_path.empty()) {
        if (!place_panel(error)) return false;
    } else {
        // With no panel configuration, each gauge that the host names gets one placement.
        for (const std::string& name : host->gauge_names())
            if (!host->place(name, error)) return false;
    }
    // One update before the first request, so that every gauge has a picture.
    if (!host->update(error)) return false;
    // Attached after the first update, so the log starts with what happens once the bench is
    // ready. The frames are sized after all placing is done, because a frame's index is its
    // placement number.
    host->set_observer(&events);
    frames.assign(host->placement_count(), Frame());
    return true;
}

// Places the gauges of the panel configuration's window and keeps where the
// page is to draw them, this module's and the others'.
bool BenchServer::Impl::place_panel(std::string& error) {
    PanelConfig config;
    if (!load_panel_config(cli.panel_path, config, error)) return false;
    int n = static_cast<int>(config.windows.size());
    // A file without windows makes n zero, and then every window number is refused; the message
    // leaves out the range in that case.
    if (cli.panel_window < 0 || cli.panel_window >= n) {
        error = cli.panel_path + " has " + std::to_string(n) + " window" + (n == 1 ? "" : "s") +
                (n > 0 ? ", numbered from 0 to " + std::to_string(n - 1) : std::string()) +
                "; there is no window " + std::to_string(cli.panel_window);
        return false;
    }
    const PanelWindow& window = config.windows[static_cast<size_t>(cli.panel_window)];
    std::vector<int> placements;
    if (!place_window(*host, window, placements, error)) {
        error = cli.panel_path + ": " + error;
        return false;
    }
    json gauges = json::array(), problems = json::array();
    for (const LaidOutGauge& g : lay_out_window(*host, host->module(), window, placements, 1.0)) {
        json j = {{"label", g.label}, {"x", g.x}, {"y", g.y}, {"width", g.width}, {"height", g.height}};
        // A gauge without a placement in this host has a negative number; the page gets null for
        // it, along with its label and box.
        j["placement"] = g.placement >= 0 ? json(g.placement) : json(nullptr);
        gauges.push_back(j);
    }
    for (const PanelProblem& p : config.problems)
        problems.push_back("line " + std::to_string(p.line) + ": " + p.message);
    // Starts from the window's own size and grows to hold gauges that reach past its right or
    // bottom edge: a window 400 wide with a gauge 60 wide at x 380 becomes 440.
    int width = window.width, height = window.height;
    for (const json& g : gauges) {
        width  = std::max(width, g["x"].get<int>() + g["width"].get<int>());
        height = std::max(height, g["y"].get<int>() + g["height"].get<int>());
    }
    // Problems found in the file do not stop the setup; they travel with the layout so that the
    // page can show them.
    layout = {{"file", cli.panel_path}, {"window", window.title}, {"width", width},
              {"height", height},       {"gauges", gauges},       {"problems", problems}};
    return true;
}

// Runs up to count updates and stops at the first that fails. The updates before it stay in
// effect, the message is kept in run_error, and the simulation pauses, so the timed loop does not
// repeat the failure until someone resumes it.
bool BenchServer::Impl::step(int count, std::string& error) {
    for (int i = 0; i < count; ++i) {
        if (host->update(error)) continue;
        run_error = error;
        paused    = true;
        return false;
    }
    return true;
}

// Body of the simulation thread, from creating the host to destroying it. The promise belongs to
// start(), which waits for it, so each path sets it exactly once and does not use it afterwards.
void BenchServer::Impl::simulate(std::promise<std::string>& ready) {
    std::string error;
    if (!setup(error)) {
        host.reset();
        // An empty string means success to start(), so a failure that brings no message needs a
        // text of its own.
        ready.set_value(error.empty() ? "the panel could not be set up" : error);
        return;
    }
    ready.set_value("");
    next_update = Clock::now();
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
        // Ends a wait early for a command or for shutdown. While paused there is no deadline, so
        // the thread sleeps until one of these comes; otherwise it also wakes when the next update
        // is due.
        auto pending = [this] { return stopping || !commands.empty(); };
        if (paused)
            wake.wait(lock, pending);
        else
            wake.wait_until(lock, next_update, pending);
        // Takes the whole queue at once and releases the lock before running it. Commands run in
        // the order they arrived, and those added meanwhile wait for the next pass.
        std::deque<Command> work;
        work.swap(commands);
        lock.unlock();
        for (Command& c : work) {
            c.run();
            c.done.set_value(true);
        }
        // Read after the commands, since one of them may have paused or resumed the simulation or
        // changed its speed. At most one timed update runs per pass, so commands get a turn
        // between updates.
        if (!paused && Clock::now() >= next_update) {
            step(1, error);
            // At speed 1 the period is 1/18 s, about 55.6 ms; at 10 it is about 5.6 ms. It is
            // added to the time the update was due, not to the present, so small delays do not add
            // up and the average rate holds.
            auto period = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(1.0 / (kUpdatesPerSecond * speed)));
            next_update += period;
            // After a stall, go on from now rather than catch up in a burst.
            if (Clock::now() - next_update > std::chrono::milliseconds(500))
                next_update = Clock::now() + period;
        }
        lock.lock();
    }
    // Requests still queued are blocked on their futures; false releases them, and they answer
    // 503. The lock is held from the last test of stopping to the end of this loop, so no command
    // can slip in between, and call() refuses later ones.
    for (Command& c : commands)
        c.done.set_value(false);
    commands.clear();
    lock.unlock();
    host->set_observer(nullptr);
    host.reset();
}

// Runs work on the simulation thread and returns when it is finished, so the closure may use the
// caller's local variables by reference. False means that the bench is stopping and the work did
// not run. Calling this from the simulation thread itself would block forever, as that thread
// would be waiting for its own loop.
bool BenchServer::Impl::call(std::function<void()> work) {
    Command c;
    c.run                  = std::move(work);
    // Taken before the command is moved into the queue, because the promise moves with it.
    std::future<bool> done = c.done.get_future();
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) return false;
        commands.push_back(std::move(c));
    }
    wake.notify_all();
    return done.get();
}

// Brings a placement's frame up to date without rendering anything: it compares draw lists, and
// only on a change raises the picture's number and drops the old PNG. Night is compared separately
// because it is not part of the draw items.
void BenchServer::Impl::refresh_frame(size_t p) {
    Frame& f                    = frames[p];
    std::vector<DrawItem> items = host->draw_items(static_cast<int>(p));
    if (f.valid && f.night == host->night() && same_items(items, f.items)) return;
    f.items = std::move(items);
    f.night = host->night();
    f.valid = true;
    ++f.seq;
    f.png.reset();
}

json BenchServer::Impl::api_panel(const httplib::Request&, const json&) {
    json placements = json::array();
    for (size_t i = 0; i < host->placement_count(); ++i) {
        const Placement& p = host->placement(i);
        // The size reported for a placement is that of its first element's bitmap, or 0 by 0 when
        // the lookup finds none.
        const Bitmap* face = host->module().bitmap(p.elements.front().element->resource_id);
        placements.push_back({{"placement", i},
                              {"gauge", p.name},
                              {"index", p.index},
                              {"width", face ? face->width : 0},
                              {"height", face ? face->height : 0}});
    }
    json tokens = json::array();
    for (const TokenInfo& t : token_table())
        tokens.push_back({{"id", t.id},
                          {"name", t.name},
                          {"kind", t.kind == TokenKind::Bcd ? "bcd" : "float"},
                          {"meaning", t.meaning}});
    return {{"gauges", host->gauge_names()},
            {"placements", placements},
            {"layout", layout},
            {"tokens", tokens},
            {"updates_per_second", kUpdatesPerSecond}};
}

json BenchServer::Impl::api_state(const httplib::Request&, const json&) {
    json tokens = json::object();
    for (const TokenInfo& t : token_table())
        tokens[std::to_string(t.id)] = host->token(t.id);
    json frame_seqs = json::array();
    for (size_t i = 0; i < frames.size(); ++i) {
        // Refreshed here so that the numbers match the host's present state. A page can poll this
        // call and fetch only the pictures whose number has changed; nothing is rendered or
        // encoded for it.
        refresh_frame(i);
        frame_seqs.push_back(frames[i].seq);
    }
    return {{"update", host->updates_run()},
            {"tick", host->tick()},
            {"paused", paused},
            {"speed", speed},
            {"night", host->night()},
            {"selection", host->selection()},
            {"holding", host->holding()},
            {"vars", host->vars()},
            {"tokens", tokens},
            {"failures", host->failures()},
            {"frames", frame_seqs},
            {"events", events.to_json()},
            {"error", run_error.empty() ? json(nullptr) : json(run_error)}};
}

json BenchServer::Impl::api_tokens(const httplib::Request&, const json& body) {
    object_body(body, "the body");
    std::vector<std::pair<int, double>> values;
    for (auto it = body.begin(); it != body.end(); ++it) {
        long long id = -1;
        // The test against INT_MAX comes before the cast, since ten digits can exceed an int.
        // Every id that passes is in the token table, which the unchecked find_token below relies
        // on.
        if (!parse_whole(it.key(), id) || id < 0 || id > INT_MAX ||
            find_token(static_cast<int>(id)) == nullptr)
            throw BadRequest{"unknown token " + json(it.key()).dump() +
                             "; GET /api/panel lists the host's tokens"};
        values.emplace_back(static_cast<int>(id), number(it.value(), "token " + it.key()));
    }
    // All or nothing: when the host refuses a value, the earlier ones go back.
    std::vector<std::pair<int, uint32_t>> words;
    // BCD tokens are saved as raw words and the others as numbers, so that each goes back in the
    // form it was read. Everything is saved before the first write.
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
        // Puts back all the saved values, including those not yet changed. If the second of three
        // tokens is refused, the first returns to its old value and the reply carries the host's
        // reason.
        for (const auto& w : words)
            host->set_token_word(w.first, w.second, ignored);
        for (const auto& f : floats)
            host->set_token(f.first, f.second, ignored);
        throw BadRequest{why};
    }
    return {{"ok", true}};
}

json BenchServer::Impl::api_run(const httplib::Request&, const json& body) {
    only_fields(object_body(body, "the body"), {"paused", "speed"});
    // A field left out keeps its present value, so {"speed": 2} changes the speed without resuming
    // a paused panel. Nothing is stored until both fields have passed their checks.
    bool now_paused  = body.contains("paused") ? boolean(body["paused"], "\"paused\"") : paused;
    double now_speed = body.contains("speed") ? number(body["speed"], "\"speed\"") : speed;
    // The speed in force already lies in the range, so this can fail only for one sent in the
    // body; body["speed"] is therefore present for the message.
    if (!(now_speed >= kMinSpeed && now_speed <= kMaxSpeed))
        throw BadRequest{"\"speed\" must lie from " + trace_number(kMinSpeed) + " to " +
                         trace_number(kMaxSpeed) + ", not " + body["speed"].dump()};
    // Only a real change from paused to running clears the error and resets the clock. The due
    // time may be long past by then; setting it to now lets the first update follow in the same
    // pass of the loop, with no backlog to make up.
    if (paused && !now_paused) {
        run_error.clear();
        next_update = Clock::now();
    }
    paused = now_paused;
    speed  = now_speed;
    return {{"paused", paused}, {"speed", speed}};
}

json BenchServer::Impl::api_hover(const httplib::Request& req, const json&) {
    int p   = query_int(req, "placement", 0, last_placement(*host));
    int x   = query_int(req, "x", INT_MIN, INT_MAX);
    int y   = query_int(req, "y", INT_MIN, INT_MAX);
    Hover h = host->hover(p, x, y, false);
    return {{"help_id", h.help_id}, {"text", h.text}, {"cursor", h.cursor}};
}

json BenchServer::Impl::api_vars(const httplib::Request&, const json& body) {
    // named_values checks the whole body before the loop begins, so a bad entry leaves all the
    // variables as they were.
    for (const auto& v : named_values(body, false))
        host->set_var(v.first, v.second);
    return {{"vars", host->vars()}};
}

json BenchServer::Impl::api_sim(const httplib::Request&, const json& body) {
    for (const auto& v : named_values(body, true))
        host->set_sim_var(v.first, v.second);
    return {{"ok", true}};
}

json BenchServer::Impl::api_failures(const httplib::Request&, const json& body) {
    only_fields(object_body(body, "the body"), {"keys"});
    if (!body.contains("keys") || !body["keys"].is_array())
        throw BadRequest{"\"keys\" must list the active failure keys"};
    // The set drops repeated keys, so [3, 1, 3] becomes 1 and 3. The host receives it only after
    // every key has passed.
    std::set<int> keys;
    for (const json& k : body["keys"])
        keys.insert(whole_number(k, "a failure key", 1, INT_MAX));
    host->set_failures(keys);
    return {{"failures", keys}};
}

json BenchServer::Impl::api_light(const httplib::Request&, const json& body) {
    only_fields(object_body(body, "the body"), {"night"});
    if (!body.contains("night")) throw BadRequest{"\"night\" is needed"};
    host->set_night(boolean(body["night"], "\"night\""));
    return {{"night", host->night()}};
}

json BenchServer::Impl::api_selection(const httplib::Request&, const json& body) {
    only_fields(object_body(body, "the body"), {"selection"});
    host->set_selection(required_int(body, "selection", 0, INT_MAX));
    return {{"selection", host->selection()}};
}

json BenchServer::Impl::api_step(const httplib::Request&, const json& body) {
    int count = 1;
    // An empty POST leaves the body null and means one update. The steps run whether or not the
    // simulation is paused, and come on top of the timed ones, whose schedule they do not move.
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
    std::string why;
    // Press and release are separate requests, so updates can run while the control is held. A
    // refusal by the host reaches the page as a 400 with its reason.
    if (!host->press(p, x, y, why)) throw BadRequest{why};
    return {{"holding", host->holding()}};
}

json BenchServer::Impl::api_release(const httplib::Request&, const json& body) {
    // Accepts no body or an empty object; any field is refused.
    if (!body.is_null()) only_fields(object_body(body, "the body"), {});
    host->release();
    return {{"holding", false}};
}

void BenchServer::Impl::add_routes() {
    // clang-format off
    routes = {
        {"/api/panel",     false, &Impl::api_panel},
        {"/api/state",     false, &Impl::api_state},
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
    };
    // clang-format on

    http.set_socket_options([](socket_t sock) {
        // Lets a restarted bench bind its port while connections of the previous run are still in
        // TIME_WAIT. On Linux a port that another process is listening on is refused all the same,
        // which start() reports.
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    http.set_payload_max_length(kMaxBody);
    // A frame's address stays the same while its picture changes, so a browser must not answer
    // from its cache.
    http.set_default_headers({{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}});
    // One handler takes every path and method, so that a wrong method or an unknown path gets a
    // JSON message from dispatch rather than the library's bare status. HEAD requests arrive
    // through the Get handler.
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
    http.Get(".*", handler);
    http.Post(".*", handler);
    http.Put(".*", handler);
    http.Patch(".*", handler);
    http.Delete(".*", handler);
    http.Options(".*", handler);
    // What the library itself turns away (too large, malformed) gets a message too.
    http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // The library calls this for the bench's own error replies too; those already have a body,
        // which has to stay.
        if (!res.body.empty()) return;
        std::string message = "the request was turned away (HTTP " + std::to_string(res.status) + ")";
        if (res.status == 413)
            message = "the bench takes request bodies of at most " + std::to_string(kMaxBody) + " bytes";
        else if (res.status == 414)
            message = "the request's address is too long";
        else if (res.status == 400)
            message = "the request is not valid HTTP";
        reply_error(res, res.status, message);
    });
    // Covers exceptions that leave a handler on a request thread. One that is not a std::exception
    // is reported as plain "internal error".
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

// Sends a request to the assets, to the frames or to one of the routes. For a route, the method
// and the JSON are checked on the request's thread, so a malformed request does not hold up the
// simulation; only the route's work goes through call().
void BenchServer::Impl::dispatch(const httplib::Request& req, httplib::Response& res) {
    const std::string& path = req.path;
    if (path.compare(0, 5, "/api/") != 0) return serve_asset(req, res);
    if (path.compare(0, 11, "/api/frame/") == 0) return serve_frame(req, res);
    const bool get = req.method == "GET" || req.method == "HEAD", post = req.method == "POST";
    for (const Route& r : routes) {
        if (path != r.path) continue;
        if (r.post ? !post : !get)
            return reply_error(res, 405, std::string("use ") + (r.post ? "POST" : "GET") + " for " + path);
        // The body stays null for a GET or an empty POST. Routes that need an object refuse null
        // through object_body, while step and release accept it.
        json body, answer;
        std::string bad;
        try {
            if (r.post && !req.body.empty()) body = parse_body(req);
        } catch (const BadRequest& b) {
            return reply_error(res, 400, path + ": " + b.message);
        }
        // Capturing by reference works because call() returns only after the closure has finished
        // or been given up. BadRequest is caught inside, since it is thrown on the simulation
        // thread and could not reach this function from there; bad carries its message across.
        bool ran = call([&] {
            try {
                answer = (this->*r.work)(req, body);
            } catch (const BadRequest& b) {
                bad = b.message;
            }
        });
        if (!ran) return reply_error(res, 503, "the bench is shutting down");
        if (!bad.empty()) return reply_error(res, 400, path + ": " + bad);
        return reply(res, answer);
    }
    reply_error(res, 404, "no such API: " + req.method + " " + path);
}

// The page and its assets, from memory.
void BenchServer::Impl::serve_asset(const httplib::Request& req, httplib::Response& res) {
    std::string served;
    // The table ends with an entry whose path is null. The paths passed on the way are collected
    // so that the 404 message can list them. This does not touch the host, so it needs no call().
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
// carries the number of the picture, which /api/state also lists. The
// simulation thread draws; the request's thread encodes, the slow part, and
// hands the PNG back for the requests that follow.
void BenchServer::Impl::serve_frame(const httplib::Request& req, httplib::Response& res) {
    if (req.method != "GET" && req.method != "HEAD") return reply_error(res, 405, "use GET for " + req.path);
    const std::string name = req.path.substr(11);
    std::shared_ptr<const std::string> png;
    Image image;
    std::string bad, failed;
    size_t placement       = 0;
    unsigned long long seq = 0;
    bool ran               = call([&] {
        long long p = -1;
        // For "3.png" the part before the last four characters gives placement 3. A leading '-' is
        // refused first, so p cannot be negative and needs only the upper check.
        bool named  = name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0 && name[0] != '-' &&
                     parse_whole(name.substr(0, name.size() - 4), p);
        if (!named || p > last_placement(*host)) {
            bad = "no frame " + json(name).dump() +
                  ": ask for /api/frame/N.png with a placement N from 0 to " +
                  std::to_string(last_placement(*host));
            return;
        }
        placement = static_cast<size_t>(p);
        refresh_frame(placement);
        // The PNG, its number and, if needed, the rendered image are taken in one command, so they
        // belong to the same picture. Rendering is skipped when a PNG is already there.
        png = frames[placement].png;
        seq = frames[placement].seq;
        if (!png) host->render_placement(static_cast<int>(placement), image, failed);
    });
    if (!ran) return reply_error(res, 503, "the bench is shutting down");
    if (!bad.empty()) return reply_error(res, 400, bad);
    if (!png) {
        auto encoded = std::make_shared<std::string>();
        if (failed.empty()) encode_png(image, *encoded, failed);
        if (!failed.empty()) return reply_error(res, 500, "cannot draw " + name + ": " + failed);
        png = encoded;
        // The panel may have changed while this thread was encoding; the number shows whether the
        // PNG still fits the frame, and a late one is not stored. The result of call() does not
        // matter here, since this request can send its own copy even during shutdown.
        call([&] {
            if (frames[placement].seq == seq) frames[placement].png = png;
        });
    }
    res.set_header("X-Bench-Frame", std::to_string(seq));
    res.set_content(*png, "image/png");
}

BenchServer::BenchServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Returns a server that is already answering requests, or null with the reason in error. The panel
// is set up first, so a faulty module or configuration is reported without a port being opened.
std::unique_ptr<BenchServer> BenchServer::start(const CliOptions& cli, const ServeOptions& serve,
                                                std::string& error) {
    auto impl   = std::make_unique<Impl>();
    impl->cli   = cli;
    impl->serve = serve;
    if (serve.port < 0 || serve.port > 65535) {
        error = "port " + std::to_string(serve.port) + " is not from 0 to 65535";
        return nullptr;
    }
    std::promise<std::string> ready;
    std::future<std::string> setup = ready.get_future();
    // The thread keeps this plain pointer. It stays valid when impl moves into the server below,
    // because the move hands over ownership and leaves the object where it is.
    Impl* self                     = impl.get();
    impl->sim_thread               = std::thread([self, &ready] { self->simulate(ready); });
    error                          = setup.get();
    if (!error.empty()) {
        // The thread has to be joined before impl goes away, as destroying a joinable std::thread
        // ends the process. No BenchServer exists yet whose destructor would do it.
        impl->sim_thread.join();
        return nullptr;
    }
    std::unique_ptr<BenchServer> server(new BenchServer(std::move(impl)));
    Impl& s = *server->impl_;
    s.add_routes();
    // Port 0 lets the system choose a free port; port() and address() then report the one chosen.
    if (serve.port == 0) {
        s.port = s.http.bind_to_any_port(serve.bind);
    } else {
        s.port = s.http.bind_to_port(serve.bind, serve.port) ? serve.port : -1;
    }
    if (s.port < 0) {
        error = "cannot listen on " + listen_address(serve.bind, serve.port) +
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
        error = "cannot serve on " + listen_address(serve.bind, s.port);
        return nullptr;
    }
    return server;
}

BenchServer::~BenchServer() {
    Impl& s = *impl_;
    // The HTTP side goes first, while the simulation still runs, so that requests blocked in
    // call() get their answers and the HTTP thread can be joined. The joinable tests cover a
    // start() that failed before that thread existed.
    s.http.stop();
    if (s.http_thread.joinable()) s.http_thread.join();
    {
        // Set under the lock so that the simulation thread cannot miss it between testing its
        // condition and going to sleep.
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stopping = true;
    }
    s.wake.notify_all();
    if (s.sim_thread.joinable()) s.sim_thread.join();
}

int BenchServer::port() const {
    return impl_->port;
}

std::string BenchServer::address() const {
    return listen_address(impl_->serve.bind, impl_->port);
}

int command_serve(const CliOptions& options, const ServeOptions& serve, std::ostream& out,
                  std::ostream& err) {
    // Every thread the bench starts inherits this mask, so that the signals
    // reach sigwait below and the bench shuts down in order.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // Writing to a connection that the browser has closed then returns an error instead of ending
    // the process.
    signal(SIGPIPE, SIG_IGN);

    std::string error;
    std::unique_ptr<BenchServer> server = BenchServer::start(options, serve, error);
    if (!server) {
        err << "avistack-sim: " << error << "\n";
        return 1;
    }
    out << "avistack-sim: the panel bench is at " << server->address() << " (Ctrl-C stops it)" << std::endl;
    int received = 0;
    // Blocks the main thread until SIGINT or SIGTERM arrives; the server's own threads do the work
    // meanwhile.
    sigwait(&stop_signals, &received);
    // Destroyed explicitly, so that both threads have been joined before the message below says
    // that the bench has stopped.
    server.reset();
    out << "avistack-sim: the bench has stopped" << std::endl;
    return 0;
}

} // namespace sim
