// Loading the module again: when its file is rebuilt, and afresh for a
// recording. The host's values go across from the host that is unloaded to
// the one that takes its place.
#include "sim/bench/bench_server_impl.h"

#include "sim/bench/bench_wine.h"
#include "sim/bench/pipe_client.h"
#include "sim/host/tokens.h"

namespace sim {

HostValues host_values(const BenchHost& host) {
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

void restore_values(BenchHost& host, const HostValues& v) {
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

std::string BenchServer::Impl::original_names(const std::string& message, const std::string& copy) const {
    return copies.as_original(message, copy, module_path);
}

// A host on the copy, with the bench's gauges placed in their order and the
// values set; it has loaded no placement and run no update yet. The child
// that checked the copy is that host when check_module kept it.
bool BenchServer::Impl::fresh_host(const std::string& copy, const HostValues& values, std::string& error) {
    std::unique_ptr<BenchHost> placed = std::move(checked);
    if (placed && checked_copy == copy) {
        host = std::move(placed);
    } else {
        if (!open_copy(copy, error)) return false;
        for (const std::string& name : gauges) {
            if (host->place(name, error)) continue;
            host.reset();
            return false;
        }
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

// Loads the copy in a host in a child process, with the bench's gauges
// placed, before the host the bench runs is touched: the file's code (its
// constructors among it) runs there, so that a file that crashes, exits or
// hangs as it loads ends only that child. The checked child of a Windows
// module becomes the bench's host; a native one is loaded again in process.
bool BenchServer::Impl::check_module(const std::string& copy, std::string& error) {
    // The child's own refusals name the file; what became of the child does not.
    auto refused = [&] {
        if (error.find(copy) == std::string::npos) error = "module " + copy + ": " + error;
        return false;
    };
    const bool windows = is_windows_module(copy);
    std::unique_ptr<ChildHost> child =
        windows ? open_wine_child(copy, module_path, options.font_path, error)
                : open_child_host(native_pipe_command(native_host_program(), copy, options.font_path), copy,
                                  "native", error);
    if (!child) return refused();
    for (const std::string& name : gauges)
        if (!child->place(name, error)) return refused();
    if (windows) {
        checked      = std::move(child);
        checked_copy = copy;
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

} // namespace sim
