// The bench's simulation thread: it alone touches the host. It sets the panel
// up, runs the updates at the host's rate, takes the requests' work from its
// command queue and looks at the module file for a rebuild.
#include "sim/bench/bench_server_impl.h"

#include "sim/bench/bench_start.h"
#include "sim/files/program_folder.h"
#include "sim/host/key_events.h"
#include "sim/host/placement_order.h"
#include "sim/render/panel_compose.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>

namespace sim {

using nlohmann::json;

// Numbers events from 1 and goes on counting after old ones are dropped, so a reader can tell by
// seq which entries it has already seen.
void EventLog::on_event(const HostEvent& e) {
    json j = {{"seq", ++seq_},
              {"u", e.update},
              {"kind", e.kind == HostEvent::Kind::Key ? "key" : "tooltip"},
              {"id", e.id}};
    // An id that key_event_name does not know gets no name field at all, so a reader must be ready
    // for its absence.
    if (e.kind == HostEvent::Kind::Key && key_event_name(e.id) != nullptr) j["name"] = key_event_name(e.id);
    if (e.kind == HostEvent::Kind::Tooltip) j["text"] = e.text;
    events_.push_back(std::move(j));
    // One event comes in per call, so dropping one is enough to hold the limit: with 20 kept, the
    // 21st pushes out the one numbered 1.
    if (events_.size() > kEventsKept) events_.pop_front();
}

json EventLog::to_json() const {
    json list = json::array();
    for (const json& e : events_)
        list.push_back(e);
    return list;
}

std::string local_time(const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char buf[64];
    // strftime returns 0 when the text does not fit and leaves buf undefined; building the string
    // from n then gives an empty one.
    size_t n = std::strftime(buf, sizeof buf, format, &parts);
    return std::string(buf, n);
}

// Gives -1 when nothing is placed, so a check against 0 to last refuses every number.
int last_placement(const BenchHost& host) {
    return static_cast<int>(host.placement_count()) - 1;
}

// Runs once on the simulation thread, before any queued command. The order matters: a host first,
// then its placements, then starting values and one update, and the listener last. On false a host
// may be left behind, which simulate() drops.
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
    // Attached only after the first update, so that update reaches neither the event log nor the
    // recorder.
    relay.impl = this;
    host->set_listener(&relay);
    build = host->build();
    // Frames are indexed by placement number, so this has to follow the last placement.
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
        // With two windows and a request for 2 this reads "has 2 windows, numbered from 0 to 1;
        // there is no window 2"; with none the range is left out.
        error = options.panel_path + " has " + std::to_string(n) + " window" + (n == 1 ? "" : "s") +
                (n > 0 ? ", numbered from 0 to " + std::to_string(n - 1) : std::string()) +
                "; there is no window " + std::to_string(options.panel_window);
        return false;
    }
    window = config.windows[static_cast<size_t>(options.panel_window)];
    // line_reasons and window_placements run parallel to window.gauges: index i is the same line
    // of the window in all three.
    line_reasons.assign(window.gauges.size(), "");
    if (modules != nullptr) {
        // Every line runs in its module's host, or says why it cannot.
        std::vector<std::string> names;
        for (const PanelGauge& g : window.gauges)
            names.push_back(g.module);
        modules->start_modules(names);
        for (size_t i = 0; i < window.gauges.size(); ++i) {
            const PanelGauge& g = window.gauges[i];
            std::string why;
            bool placed = modules->place_line(g.module, g.gauge, why);
            // A gauge just placed is the host's last, hence count minus one; -1 marks a line that
            // does not run. A line that fails here only keeps its reason, and the set up goes on.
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
        // When the host does not take the folders, the list is emptied so that place_window is not
        // told of folders this host cannot run.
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
    // Comes after the problems are gathered, because describe_layout() copies them into its
    // result.
    layout     = describe_layout();
    return true;
}

// The window laid out with the faces of the module the host runs.
json BenchServer::Impl::describe_layout() {
    // Faces are collected in placement order, so the numbers in window_placements serve as indexes
    // into them. Works at scale 1.0, in the window's own pixels.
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
        // A placed line asks the host whether it is down now; a line never placed gives the reason
        // kept at set up.
        std::string reason    = g.placement >= 0 ? host->placement_down(g.placement) : line_reasons[i];
        if (!reason.empty()) j["reason"] = reason;
        laid_out.push_back(j);
    }
    // The size grows to hold gauges that reach past the window's edge: a window 400 wide with a
    // gauge 100 wide at x 350 is reported as 450.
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
    // Contradicting options are refused first, before the folder for copies is opened or any host
    // is made.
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
    hosts.native_host = native_host_program();
    hosts.font        = options.font_path;
    ModuleCopier copier;
    // Both functions hold this and use copies, so the Impl has to stay in place for as long as the
    // host may call them.
    copier.copy = [this](const std::string& source, std::string& copy, std::string& why) {
        FileSignature ignored;
        return copies.copy(source, source, copy, ignored, why);
    };
    copier.as_original = [this](const std::string& message, const std::string& copy,
                                const std::string& source) {
        return copies.as_original(message, copy, source);
    };
    std::unique_ptr<WindowHosts> made = open_window_hosts(options.gauges_dir, hosts, copier);
    // modules is a plain pointer to the object that host owns, taken before the move; it must not
    // be used once that host is gone.
    modules                           = made.get();
    host                              = std::move(made);
    module_path                       = options.gauges_dir;
    return true;
}

// Needs a host. Stops at the first update that fails and leaves the bench paused with run_error
// set; the updates before it stand, so a count of 10 failing at the fourth has moved the
// simulation on by three.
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
    // Calling an empty std::function would throw, so without a log the line is dropped.
    if (settings.log) settings.log(line);
}

std::string BenchServer::Impl::native_host_program() const {
    return options.native_host.empty() ? program_folder() + "/avistack-sim" : options.native_host;
}

// The module file's copy in a host of the build it was made for.
bool BenchServer::Impl::open_copy(const std::string& copy, std::string& error) {
    // The new host is made before the old one is let go, and a failure leaves host null.
    host = open_bench_host(copy, module_path, options.font_path, error);
    return host != nullptr;
}

// The simulation thread's own work: a fault in it stops the run with a
// message that the page shows, and the bench goes on answering.
void BenchServer::Impl::guarded(const char* what, const std::function<void()>& work) {
    // An exception that left the simulation thread's function would end the whole program, so
    // everything is caught here. Requests' work does not pass through this; its exceptions travel
    // back through the command's promise.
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

// The body of the simulation thread. It sets ready exactly once, with an empty string for success,
// and creates and destroys the host on this thread.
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
        // While paused or without a host only the poll time limits the wait; a command or a stop
        // ends it early. The condition is checked under the lock, so a command queued before the
        // wait is not missed.
        wake.wait_until(lock, running ? std::min(next_update, next_poll) : next_poll, pending);
        std::deque<Command> work;
        // The whole queue is taken at once and the lock released, so requests can queue more while
        // these run, in the order they came.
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
        // paused and host are read afresh, since the commands just run may have changed either.
        if (!paused && host && Clock::now() >= next_update) {
            guarded("an update", [&] { step(1, error); });
            // At speed 1 the period is 1/18 s, about 55.6 ms; at speed 2 about 27.8 ms. The speed
            // must stay above zero.
            auto period = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(1.0 / (kUpdatesPerSecond * speed)));
            // Counted from the planned time, not from now, so waking 10 ms late shortens the next
            // wait and the average rate holds.
            next_update += period;
            // After a stall, go on from now rather than catch up in a burst.
            if (Clock::now() - next_update > std::chrono::milliseconds(500))
                next_update = Clock::now() + period;
        }
        if (Clock::now() >= next_poll) {
            guarded("looking at the module file", [&] { poll_module(); });
            // Counted from the end of the poll, so a slow one is not followed at once by another.
            next_poll = Clock::now() + settings.poll;
        }
        lock.lock();
    }
    // Answers the work still queued at the stop, so that its callers return false; destroying the
    // promises unset would make their get() throw. The lock is held, and call() refuses new work
    // once stopping is set.
    for (Command& c : commands)
        c.done.set_value(false);
    commands.clear();
    lock.unlock();
    // Detached first, so that nothing the host does while it is torn down reaches the relay.
    if (host) host->set_listener(nullptr);
    host.reset();
}

// Blocks the calling thread until the simulation thread has run the work, and rethrows what the
// work threw; false means the bench is stopping and the work did not run. Called from the
// simulation thread it would wait for itself forever.
bool BenchServer::Impl::call(std::function<void()> work) {
    Command c;
    c.run                  = std::move(work);
    // The future has to be taken before the command is moved into the queue.
    std::future<bool> done = c.done.get_future();
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) return false;
        commands.push_back(std::move(c));
    }
    wake.notify_all();
    return done.get();
}

} // namespace sim
