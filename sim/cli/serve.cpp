// The serve command: the panel bench until SIGINT or SIGTERM, which save a
// recording that runs before the bench stops. A recording that cannot be
// saved is named with the reason, and the bench ends with status 1.
#include "sim/bench/bench_server.h"
#include "sim/cli/cli.h"

#include "sim/bench/pipe_client.h"

#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace sim {

// The bench takes the window by its place in the file; the command line names
// it by its number.
static bool bench_options(const CliOptions& options, const ServeOptions& serve, BenchOptions& b,
                          std::string& error) {
    b.module_path = options.module_path;
    b.font_path   = options.font_path;
    b.panel_path  = options.panel_path;
    if (!options.panel_path.empty()) {
        PanelConfig config;
        const PanelWindow* window = nullptr;
        if (!read_panel_window(options, config, window, error)) return false;
        b.panel_window = static_cast<int>(window - config.windows.data());
    }
    b.gauges_dir = options.gauges_dir;
    b.bind       = serve.bind;
    b.port       = serve.port;
    return true;
}

// Where a stop signal has found the bench: the start is over when the
// address was printed, and stopping once the signal came; no address is
// printed after that.
struct StopState {
    std::mutex mutex;
    std::condition_variable came;
    bool started = false, stopping = false, failed = false;
};

int command_serve(const CliOptions& options, const ServeOptions& serve, std::ostream& out,
                  std::ostream& err) {
    // Every thread the bench starts inherits this mask, so that the signals
    // reach sigwait below and the bench shuts down in order.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::string error = fonts_refusal(options);
    BenchOptions bench;
    if (!error.empty() || !bench_options(options, serve, bench, error)) {
        err << "avistack-sim: " << error << "\n";
        return 1;
    }
    // A signal during the start, which may wait on modules that hang, ends
    // the bench at once: no recording can run before the address is given,
    // and the module hosts started so far are killed with their groups.
    StopState stop;
    std::thread watcher([&] {
        int received = 0;
        sigwait(&stop_signals, &received);
        std::unique_lock<std::mutex> lock(stop.mutex);
        if (stop.failed) return;
        stop.stopping = true;
        if (!stop.started) {
            kill_child_hosts();
            out << "avistack-sim: the bench has stopped" << std::endl;
            std::_Exit(0);
        }
        stop.came.notify_all();
    });
    BenchSettings settings;
    // Written from the simulation thread while this one waits for a signal.
    settings.log                        = [&out](const std::string& line) { out << line << std::endl; };
    std::unique_ptr<BenchServer> server = BenchServer::start(bench, error, settings);
    std::unique_lock<std::mutex> lock(stop.mutex);
    if (!server) {
        // The watcher takes a signal of its own and ends.
        stop.failed = true;
        lock.unlock();
        pthread_kill(watcher.native_handle(), SIGTERM);
        watcher.join();
        err << "avistack-sim: " << error << "\n";
        return 1;
    }
    if (!stop.stopping)
        out << "avistack-sim: the panel bench is at " << server->address() << " (Ctrl-C stops it)"
            << std::endl;
    stop.started = true;
    stop.came.wait(lock, [&] { return stop.stopping; });
    lock.unlock();
    watcher.join();
    // The recording is the bench's own; the hosts that may hang on a request
    // are ended first so that saving it waits on none of them.
    kill_child_hosts();
    std::string saved;
    const bool kept = server->save_recording(".", saved, error);
    if (!kept)
        err << "avistack-sim: the recording that ran is lost: " << error << std::endl;
    else if (!saved.empty())
        err << "avistack-sim: the recording that ran is saved in " << saved << std::endl;
    server.reset();
    out << "avistack-sim: the bench has stopped" << std::endl;
    return kept ? 0 : 1;
}

} // namespace sim
