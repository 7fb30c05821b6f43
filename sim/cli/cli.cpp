/*
 * Carries out the commands once their arguments are parsed; each returns an exit code and writes
 * its messages to err. Those that draw read a scenario, fill a RunOptions and pass both to run,
 * which checks the fonts, creates a host and plays the scenario on it. RunOptions holds plain
 * pointers to the layout, the output stream and the frame list, so each caller keeps those objects
 * alive until run returns. Commands that print results end in finish, which turns output that
 * could not be flushed into exit code 1.
 */
#include "sim/cli/cli.h"

#include "sim/host/host.h"
#include "sim/files/output_file.h"
#include "sim/render/panel_config.h"
#include "sim/render/render.h"
#include "sim/scenario/panel_check.h"
#include "sim/scenario/scenario.h"
#include "sim/check/soak.h"

#include <filesystem>

namespace sim {

namespace fs = std::filesystem;

// The error is printed here, so a caller that gets null has only to return 1.
static std::unique_ptr<Host> start_host(const CliOptions& options, std::ostream& err) {
    std::string error;
    std::string path           = options.module_path.empty() ? default_module_path() : options.module_path;
    std::unique_ptr<Host> host = Host::create(path, error);
    if (!host) {
        err << "avistack-sim: " << error << "\n";
        return nullptr;
    }
    return host;
}

// A font given by path is not examined here, since run_command_line has already checked it; only
// the default faces are looked for.
std::string fonts_refusal(const CliOptions& options) {
    return options.font_path.empty() ? missing_default_fonts() : "";
}

// The --panel window a trace or render lays its gauges out by, its
// problems warned about; true with no layout when there is no --panel.
static bool read_layout(const CliOptions& options, PanelConfig& panel, RunOptions& run_options,
                        std::ostream& err) {
    if (options.panel_path.empty()) return true;
    std::string error;
    const PanelWindow* window = nullptr;
    if (!read_panel_window(options, panel, window, error)) {
        err << "avistack-sim: " << error << "\n";
        return false;
    }
    // Problems in the panel file are only warnings here, and the window found is still used;
    // check-panel is the command that fails on them.
    for (const PanelProblem& p : panel.problems)
        err << "avistack-sim: warning: " << options.panel_path << " line " << p.line << ": " << p.message
            << "\n";
    // The window is part of panel, so panel must stay alive and unchanged for as long as
    // run_options is in use.
    run_options.layout = window;
    return true;
}

// Shared by trace, render and demo. Fonts are checked first, so a missing face is reported before
// a module is loaded. Each failure is printed here, which leaves the callers only the code to pass
// on.
static int run(const CliOptions& options, const Scenario& scenario, const RunOptions& run_options,
               std::ostream& err) {
    if (std::string refusal = fonts_refusal(options); !refusal.empty()) {
        err << "avistack-sim: " << refusal << "\n";
        return 1;
    }
    std::unique_ptr<Host> host = start_host(options, err);
    if (!host) return 1;
    // Called with an empty panel path too, as when no --panel is given.
    host->set_xml_gauge_dirs(xml_gauge_dirs(options.panel_path));
    std::string error;
    // The caller's options are const, so the font path goes into a copy; no caller has to fill it
    // in.
    RunOptions with_font = run_options;
    with_font.font_path  = options.font_path;
    if (!run_scenario(*host, scenario, with_font, error)) {
        err << "avistack-sim: " << error << "\n";
        return 1;
    }
    return 0;
}

// Missing parent folders are created as well, and a folder that is already there is no error.
// create_directories returns false in that case, so ec is tested and not the return value.
static bool make_folder(const std::string& folder, std::ostream& err) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        err << "avistack-sim: cannot create " << folder << ": " << ec.message() << "\n";
        return false;
    }
    return true;
}

// The command's own output, checked once it is done: output lost is a failure,
// reported unless the command has already failed (on that loss, most likely).
static int finish(int code, std::ostream& out, std::ostream& err) {
    std::string error;
    // The flush stands first in the condition, so it happens for a failed command too, which then
    // keeps its own code and message.
    if (!flushed(out, "standard output", error) && code == 0) {
        err << "avistack-sim: " << error << "\n";
        return 1;
    }
    return code;
}

// Reads the scenario a command runs; a refusal is reported on err.
static bool read_scenario(const std::string& file, Scenario& scenario, std::ostream& err) {
    std::string error;
    if (load_scenario_file(file, scenario, error)) return true;
    err << "avistack-sim: " << error << "\n";
    return false;
}

int command_trace(const CliOptions& options, const std::string& scenario_file, const std::string& output_dir,
                  std::ostream& out, std::ostream& err) {
    Scenario scenario;
    if (!read_scenario(scenario_file, scenario, err)) return 1;
    if (!output_dir.empty() && !make_folder(output_dir, err)) return 1;
    RunOptions run_options;
    PanelConfig panel;
    if (!read_layout(options, panel, run_options, err)) return 1;
    run_options.trace      = &out;
    run_options.output_dir = output_dir;
    int code               = finish(run(options, scenario, run_options, err), out, err);
    // Counted only for the hint below, which goes to err so that it does not mix with the trace on
    // out. One step gives "1 render step", three give "3 render steps"; the exit code stays 0.
    size_t renders         = 0;
    for (size_t i = 0; i < scenario.steps.size(); ++i)
        renders += scenario.steps.kind(i) == Step::Kind::Render ? 1 : 0;
    if (code == 0 && output_dir.empty() && renders > 0)
        err << "avistack-sim: " << renders << " render step" << (renders == 1 ? "" : "s")
            << " drawn and not written; trace --output DIR writes them\n";
    return code;
}

// On success window points into config, so config must outlive it. If the file cannot be loaded
// window is left untouched; if the window is not found it is null.
bool read_panel_window(const CliOptions& options, PanelConfig& config, const PanelWindow*& window,
                       std::string& error) {
    if (!load_panel_config(options.panel_path, config, error)) return false;
    window = find_panel_window(config, options.panel_window, error);
    // The path is put in front so that the message tells which file lacks the window.
    if (window == nullptr) error = options.panel_path + ": " + error;
    return window != nullptr;
}

int command_render(const CliOptions& options, const std::string& scenario_file, const std::string& output_dir,
                   std::ostream& out, std::ostream& err) {
    Scenario scenario;
    if (!read_scenario(scenario_file, scenario, err)) return 1;
    PanelConfig panel;
    RunOptions run_options;
    if (!read_layout(options, panel, run_options, err)) return 1;
    // Made only after the scenario and the panel have been read, so bad input leaves no empty
    // folder behind.
    if (!make_folder(output_dir, err)) return 1;
    run_options.output_dir = output_dir;
    run_options.progress   = &out;
    return finish(run(options, scenario, run_options, err), out, err);
}

// Whether a scene's timeline names the frames its run rendered, in order.
static bool timeline_matches(const std::vector<FlipbookFrame>& timeline,
                             const std::vector<std::string>& frames) {
    // Equal sizes let the loop index both lists with one counter. Names are compared as exact
    // text, so the timeline must spell each file as the run reports it.
    if (timeline.size() != frames.size()) return false;
    for (size_t i = 0; i < frames.size(); ++i)
        if (timeline[i].file != frames[i]) return false;
    return true;
}

// Plays the scenes in order, each with its own scenario, panel and host, and stops at the first
// failure. Files written by earlier scenes stay in the folder.
int command_demo(const CliOptions& options, const std::string& output_dir, std::ostream& out,
                 std::ostream& err) {
    if (!make_folder(output_dir, err)) return 1;
    for (const DemoScene& scene : demo_scenes()) {
        Scenario scenario;
        std::string error;
        std::string where = std::string("built-in demo ") + scene.name;
        if (!parse_scenario(scene.scenario, where, scenario, error)) {
            err << "avistack-sim: " << error << "\n";
            return 1;
        }
        PanelConfig panel;
        RunOptions run_options;
        run_options.output_dir = output_dir;
        run_options.progress   = &out;
        // Filled by the run through run_options.rendered, then used for the flipbook page and the
        // frame count.
        std::vector<std::string> frames;
        run_options.rendered = &frames;
        if (scene.panel != nullptr) {
            panel = parse_panel_config(scene.panel);
            // The parser hands back no error to test, and front() below needs at least one window.
            if (panel.windows.empty()) {
                err << "avistack-sim: " << where << ": its panel has no window\n";
                return 1;
            }
            run_options.layout           = &panel.windows.front();
            run_options.layout_scale     = scene.scale;
            run_options.progress_counter = true;
        }
        out << "rendering " << scene.name << "\n";
        if (int code = run(options, scenario, run_options, err); code != 0) return code;
        if (scene.flipbook) {
            std::string page  = shown_path(output_dir, std::string(scene.name) + ".html");
            std::string title = std::string("Avistack: the ") + scene.name;
            // Stays false when the timeline does not match, so that case shares the error report
            // below. Without a timeline the pace is 6 frames a second: frame 12, counted from 0,
            // shows at 2 seconds.
            bool written      = false;
            if (scene.timeline == nullptr) {
                written = write_flipbook(page, title, frames, 6, error);
            } else if (!timeline_matches(scene.timeline(), frames)) {
                error = where + ": its timeline does not list the frames it rendered";
            } else {
                written = write_flipbook(page, title, scene.timeline(), error);
            }
            if (!written) {
                err << "avistack-sim: " << error << "\n";
                return 1;
            }
            out << "wrote " << page << " (" << frames.size() << " frames; open it in a browser)\n";
        }
    }
    out << "demo frames are in " << fs::absolute(output_dir).make_preferred().string() << "\n";
    return finish(0, out, err);
}

#if defined(_WIN32)
// The bench's web server library is built for the native host only.
int command_serve(const CliOptions&, const ServeOptions&, std::ostream&, std::ostream& err) {
    // The Windows help leaves serve out, but the command table still knows it, so the user gets
    // this message and not "unknown command".
    err << "avistack-sim: serve is not part of the Windows build; run the native avistack-sim serve\n";
    return 1;
}
#endif

int command_check_panel(const CliOptions& options, const std::string& panel_file, std::ostream& out,
                        std::ostream& err) {
    PanelConfig config;
    std::string error;
    if (!load_panel_config(panel_file, config, error)) {
        err << "avistack-sim: " << error << "\n";
        return 1;
    }
    PanelCheckOptions check;
    check.gauges_dir  = options.gauges_dir;
    std::string path  = options.module_path.empty() ? default_module_path() : options.module_path;
    // Taken from the path and not from the loaded module, so it is set even if loading fails
    // below.
    check.file_module = module_name_of_file(path);
    // The host is created only to ask for its gauge names. If that fails the panel is still
    // checked without them, and the exit code depends on the problems alone.
    if (std::unique_ptr<Host> host = Host::create(path, error))
        check.gauge_names = host->gauge_names();
    else
        err << "avistack-sim: gauge names are not checked: " << error << "\n";
    std::vector<PanelProblem> problems = check_panel(config, check);
    for (const PanelProblem& p : problems)
        out << panel_problem_line(panel_file, p) << "\n";
    if (problems.empty()) {
        // Added up over the windows: two windows with 5 and 1 gauges print "2 windows and 6
        // gauges".
        size_t gauges = 0;
        for (const PanelWindow& w : config.windows)
            gauges += w.gauges.size();
        out << panel_file << ": no problems in " << config.windows.size() << " window"
            << (config.windows.size() == 1 ? "" : "s") << " and " << gauges << " gauge"
            << (gauges == 1 ? "" : "s") << "\n";
    }
    return finish(problems.empty() ? 0 : 1, out, err);
}

int command_gauges(const CliOptions& options, std::ostream& out, std::ostream& err) {
    std::unique_ptr<Host> host = start_host(options, err);
    if (!host) return 1;
    for (const std::string& name : host->gauge_names())
        out << name << "\n";
    return finish(0, out, err);
}

int command_soak(const CliOptions& options, uint64_t seed, uint64_t updates, uint64_t report_every,
                 const std::string& scenario_path, std::ostream& out, std::ostream& err) {
    std::unique_ptr<Host> host = start_host(options, err);
    if (!host) return 1;
    OutputFile scenario;
    std::string error;
    // Opened before the run, so a path that cannot be written is refused at once and not after
    // millions of updates.
    if (!scenario_path.empty() && !scenario.open(scenario_path, Replace::RegularFile, error)) {
        err << "avistack-sim: " << error << "\n";
        return 1;
    }
    SoakOptions soak;
    soak.seed         = seed;
    soak.updates      = updates;
    soak.report_every = report_every;
    soak.progress     = &err;
    soak.scenario     = scenario_path.empty() ? nullptr : &scenario.stream();
    SoakResult result;
    bool ran = run_soak(*host, soak, out, result, error);
    // Printed before the commit, which reuses error and could overwrite the soak's message.
    if (!ran) err << "avistack-sim: " << error << "\n";
    // The run is kept when it failed too: it reproduces the failure.
    if (!scenario_path.empty() && !scenario.commit(error)) {
        err << "avistack-sim: " << error << "\n";
        return 1;
    }
    return finish(ran ? 0 : 1, out, err);
}

} // namespace sim
