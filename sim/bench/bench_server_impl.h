// The panel bench's server, inside: the state the simulation thread keeps and
// the handlers that work on it. The files of sim/bench share it:
//   bench_server.cpp     the HTTP transport and BenchServer's public face
//   bench_routes.cpp     the API's routes and handlers, the page's assets
//   bench_frames.cpp     the placements' pictures and what changed in them
//   bench_thread.cpp     the simulation thread, its command queue, the panel set up
//   bench_reload.cpp     loading a rebuilt module, the values carried across
//   bench_recording.cpp  recording what the user does as a scenario
#pragma once

#include "sim/bench/bench_body.h"
#include "sim/bench/bench_exchange.h"
#include "sim/bench/bench_modules.h"
#include "sim/bench/bench_recorder.h"
#include "sim/bench/bench_reload.h"
#include "sim/bench/bench_server.h"
#include "sim/bench/bench_host.h"
#include "sim/host/module_copies.h"
#include "sim/render/panel_config.h"
#include "sim/render/pixel_rect.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace sim {

using Clock = std::chrono::steady_clock;

constexpr double kUpdatesPerSecond = 18.0; // the rate of TICK18
constexpr double kMinSpeed         = 0.1;
constexpr double kMaxSpeed         = 10.0;
constexpr int kMaxStep             = 1000;
constexpr size_t kEventsKept       = 20;
constexpr size_t kMaxTrace         = 64 * 1024 * 1024; // a recording's trace kept, at most

// Keeps the last key events and tooltips the host reported.
class EventLog : public HostObserver {
  public:
    void on_event(const HostEvent& e) override;
    nlohmann::json to_json() const;

  private:
    std::deque<nlohmann::json> events_;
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
    std::string key; // what the picture was drawn from (BenchHost::picture_key)
    bool valid             = false;
    unsigned long long seq = 0; // changes whenever the picture does; never the same for two pictures
    std::shared_ptr<const std::string> png;
    unsigned long long drawn = 0; // the number of `picture`, 0 for none
    FrameCopy picture;            // the last picture drawn, which changes are found against
    std::deque<FrameChange> changes;
    FramePart part;
};

// One placement's answer to a page that asks for its picture: found on the
// simulation thread, encoded on the request's.
struct FrameAnswer {
    size_t placement = 0;
    std::string name;     // what messages call it: "3.png", or "placement 3"
    long long since = -1; // the picture the page shows, -1 for none
    int status      = 200;
    std::string error;
    unsigned long long seq = 0;     // the picture's number
    bool part              = false; // only the rectangle `box` that changed since `since`
    PixelRect box;
    std::shared_ptr<const std::string> png;
    Image image; // to encode when no PNG is kept yet
};

// The local time as strftime formats it.
std::string local_time(const char* format);

// The last placement number, for range checks.
int last_placement(const BenchHost& host);

struct BenchServer::Impl {
    BenchOptions options;
    BenchSettings settings;
    int port = 0;
    std::thread sim_thread;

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
    std::unique_ptr<BenchHost> host; // null only when no copy of the module would load again
    std::vector<std::string> gauges; // the placements, in order, placed again at every load
    bool from_panel = false;
    PanelWindow window; // the panel configuration's window, when the gauges come from one
    std::vector<int> window_placements;
    std::vector<std::string> line_reasons; // per line of the window: why it does not run, or empty
    WindowHosts* modules    = nullptr;     // the host, when it runs the modules of a gauges folder
    nlohmann::json problems = nlohmann::json::array();
    nlohmann::json layout; // where the page draws that window's gauges
    EventLog events;
    std::vector<Frame> frames;
    unsigned long long last_frame_seq = 0; // picture numbers run on over reloads
    bool paused                       = false;
    double speed                      = 1.0;
    std::string run_error;
    Clock::time_point next_update, next_poll;

    // The module: the file the user named, looked at for rebuilds, and the
    // private copy the host runs.
    std::string module_path;
    ModuleCopies copies;
    std::string loaded_copy;
    FileSignature loaded_file, seen_file, failed_file;
    bool reload_failed = false;
    std::string module_error;           // why the changed file did not load, until one does
    std::string module_message;         // when the module was loaded
    std::string build;                  // the host's build that runs it: "native" or "windows MACHINE (wine)"
    int generation = 0;                 // loads of a rebuilt file
    HostValues carried;                 // the values of a host that is gone
    std::unique_ptr<BenchHost> checked; // the child that loaded checked_copy, to run it next
    std::string checked_copy;

    // Recording.
    BenchRecorder recorder;
    std::string recording_file, last_recording, recording_end, last_trace;
    size_t last_steps = 0; // of the last recording, once it ended
    int last_updates  = 0;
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
        nlohmann::json (Impl::*work)(const HttpRequest& req, const nlohmann::json& body);
        bool needs_host = true;
    };
    std::vector<Route> routes;

    bool setup(std::string& error);
    bool place_panel(std::string& error);
    bool open_modules(std::string& error);
    nlohmann::json describe_layout();
    void refuse_down(int placement) const;
    void simulate(std::promise<std::string>& ready);
    bool step(int count, std::string& error);
    void log(const std::string& line);
    void guarded(const char* what, const std::function<void()>& work);
    void on_trace(const std::string& lines);
    bool open_copy(const std::string& copy, std::string& error);
    // The native avistack-sim that module hosts in child processes run.
    std::string native_host_program() const;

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
    nlohmann::json recording_state() const;
    nlohmann::json module_state() const;
    void serve_recording(const HttpRequest& req, BenchResponse& res, bool trace);
    bool call(std::function<void()> work);
    void add_routes();
    void respond(const HttpRequest& req, const std::string& body, BenchResponse& res);
    void dispatch(const HttpRequest& req, const std::string& body, BenchResponse& res);
    void serve_asset(const HttpRequest& req, BenchResponse& res);
    void serve_frame(const HttpRequest& req, BenchResponse& res);
    void serve_frames(const HttpRequest& req, BenchResponse& res);
    // On the simulation thread, with a host and a placement in range: the
    // answer up to its PNG, or its refusal.
    void prepare_frame(FrameAnswer& a);
    // On the request's thread: the PNG encoded when the answer needs one;
    // true when it is new, for keep_frame to keep on the simulation thread.
    bool encode_frame(FrameAnswer& a);
    void keep_frame(const FrameAnswer& a);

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
    nlohmann::json api_panel(const HttpRequest& req, const nlohmann::json& body);
    nlohmann::json api_state(const HttpRequest& req, const nlohmann::json& body);
    nlohmann::json api_hover(const HttpRequest& req, const nlohmann::json& body);
    nlohmann::json api_vars(const HttpRequest& req, const nlohmann::json& body);
    nlohmann::json api_sim(const HttpRequest& req, const nlohmann::json& body);
    nlohmann::json api_tokens(const HttpRequest& req, const nlohmann::json& body);
    nlohmann::json api_failures(const HttpRequest& req, const nlohmann::json& body);
    nlohmann::json api_light(const HttpRequest& req, const nlohmann::json& body);
    nlohmann::json api_selection(const HttpRequest& req, const nlohmann::json& body);
    nlohmann::json api_run(const HttpRequest& req, const nlohmann::json& body);
    nlohmann::json api_step(const HttpRequest& req, const nlohmann::json& body);
    nlohmann::json api_press(const HttpRequest& req, const nlohmann::json& body);
    nlohmann::json api_release(const HttpRequest& req, const nlohmann::json& body);
    nlohmann::json api_record(const HttpRequest& req, const nlohmann::json& body);
    nlohmann::json api_elements(const HttpRequest& req, const nlohmann::json& body);
};

} // namespace sim
