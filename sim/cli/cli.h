// The commands of avistack-sim, callable from its main() and from tests.
#pragma once

#include "sim/render/panel_config.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace sim {

struct CliOptions {
    std::string module_path; // empty: the module beside the program
    std::string font_path;   // empty: the host's default font
    std::string panel_path;  // a panel configuration to lay the gauges out by
    int panel_window = 0;    // the number of its window: 4 for [Window04]
    std::string gauges_dir;  // the folder of every module the panel window names
};

// The whole command line (the program's arguments, without its name): the
// global options, which must be ones the command uses, then a command and its
// own options. Returns the exit code: 0, 1 for a failure, 2 for a usage error.
int run_command_line(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Each returns the process exit code and writes messages to err; output that
// cannot be written (out included) is a failure.
// A trace run draws its render steps; it writes them only into an output folder given.
int command_trace(const CliOptions& options, const std::string& scenario_file, const std::string& output_dir,
                  std::ostream& out, std::ostream& err);
int command_render(const CliOptions& options, const std::string& scenario_file, const std::string& output_dir,
                   std::ostream& out, std::ostream& err);
int command_demo(const CliOptions& options, const std::string& output_dir, std::ostream& out,
                 std::ostream& err);
int command_gauges(const CliOptions& options, std::ostream& out, std::ostream& err);
// Reads a panel configuration as the simulator does and prints each problem
// as FILE:LINE: message (exit 1), or a one-line summary (exit 0). The gauge
// names of this module's lines are checked against the module's table, and
// with a gauges folder every module a line names is looked for there.
int command_check_panel(const CliOptions& options, const std::string& panel_file, std::ostream& out,
                        std::ostream& err);
// Why the commands that draw cannot, or empty: without --font, the stand-in
// faces must be found.
std::string fonts_refusal(const CliOptions& options);
// The --panel file's --window, or false with the error.
bool read_panel_window(const CliOptions& options, PanelConfig& config, const PanelWindow*& window,
                       std::string& error);
// A soak run (sim/check/soak.h): digest lines on out, progress on err; with a
// scenario path the run is also written there as a scenario file.
int command_soak(const CliOptions& options, uint64_t seed, uint64_t updates, uint64_t report_every,
                 const std::string& scenario_path, std::ostream& out, std::ostream& err);

// The host's pipe protocol (sim/scenario/pipe_protocol.h) on in and out:
// loads the module, says so, then answers requests until the input ends.
// 0 at the end of input; 1 when the module does not load or the output
// cannot be written.
int command_pipe(const CliOptions& options, std::istream& in, std::ostream& out, std::ostream& err);

struct ServeOptions {
    std::string bind = "127.0.0.1";
    int port         = 8118; // 0: any free port
};
// The panel bench in a browser; serves until interrupted (SIGINT or SIGTERM).
// The gauges are those of the panel configuration's window in the options,
// laid out as there, or else every gauge of the module once, in table order
// with the digital COM1/NAV1 unit before the drum unit (sim/host/placement_order.h).
int command_serve(const CliOptions& options, const ServeOptions& serve, std::ostream& out, std::ostream& err);

// A frame of a flipbook page: its picture, the simulated time it shows, and
// the caption of the phase it belongs to.
struct FlipbookFrame {
    std::string file;
    double seconds = 0.0;
    std::string caption;
};

// The built-in scenes the demo renders, one scenario per group of gauges,
// each run on a freshly loaded module.
struct DemoScene {
    const char* name;
    const char* scenario;
    const char* panel = nullptr; // a panel configuration to lay the frames out by
    double scale      = 1.0;     // pixels per panel unit
    bool flipbook     = false;   // also write <name>.html that plays the frames
    // The flipbook's frames in render order with their times and captions;
    // null plays the frames at an even pace without captions.
    const std::vector<FlipbookFrame>& (*timeline)() = nullptr;
};
const std::vector<DemoScene>& demo_scenes();

const char* demo_transponder();
const char* demo_approach();
const char* demo_com_nav();
const char* demo_fuel();
const char* demo_flight();
// The flight's frames: the simulated time of each and the phase it shows.
const std::vector<FlipbookFrame>& demo_flight_timeline();
// The panel configuration the flight is flown on (docs/sample-panel.cfg).
const char* sample_panel();

// Writes a page that plays the frames (files in the same folder) in order, at
// the pace of their simulated times (or faster, as the viewer picks), with the
// simulated clock and each frame's caption.
bool write_flipbook(const std::string& path, const std::string& title,
                    const std::vector<FlipbookFrame>& frames, std::string& error);
// The same for frames an even 1/frames_per_second apart, without captions.
bool write_flipbook(const std::string& path, const std::string& title, const std::vector<std::string>& frames,
                    int frames_per_second, std::string& error);

} // namespace sim
