// Recording what the user does on the bench as a scenario, with the bench's
// own trace of the recorded updates when asked.
#include "sim/bench/bench_server_impl.h"

namespace sim {

using nlohmann::json;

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

void BenchServer::Impl::end_recording(const std::string& why) {
    last_recording = recorder.stop();
    // The counts of the file as written, which the state gives once it ended.
    last_steps    = recorder.steps();
    last_updates  = recorder.updates();
    recording_end = why;
    last_trace    = trace_text ? trace_text->str() : std::string();
    tracing       = false;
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
            {"steps", active ? recorder.steps() : last_steps},
            {"updates", active ? recorder.updates() : last_updates},
            {"available", active || !last_recording.empty()},
            {"file", recording_file},
            {"trace", active ? trace_text != nullptr : !last_trace.empty()},
            {"trace_cut", trace_cut},
            {"ended", recording_end.empty() ? json(nullptr) : json(recording_end)}};
}

// Starts a recording on the module loaded afresh, or stops it. The scenario
// is then at GET /api/recording, and with "trace" the bench's own trace of
// the recorded updates at GET /api/recording/trace.
json BenchServer::Impl::api_record(const HttpRequest&, const json& body) {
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
    last_steps = last_updates = 0;
    trace_cut                 = false;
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

// GET /api/recording: the scenario of the recording that runs (as far as it
// has come) or of the last one, as a file to save. /api/recording/trace: the
// trace lines the bench wrote for its updates, when the recording kept them.
void BenchServer::Impl::serve_recording(const HttpRequest& req, BenchResponse& res, bool trace) {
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
        set_content(res, text, "application/x-ndjson");
        return;
    }
    res.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + file + "\"");
    set_content(res, text, "application/json");
}

} // namespace sim
