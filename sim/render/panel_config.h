// Reads a panel configuration file: its windows and the gauges each places,
// by module and gauge name, with position and width in panel units.
//   [Window00]
//   size_mm=1500,1100
//   gauge00=avistack!RadioTrans, 0, 850, 400
#pragma once

#include <string>
#include <vector>

namespace sim {

// What one panel file may hold. Coordinates stay far from the int range, so
// that layout arithmetic at any scale the tools use cannot overflow.
constexpr size_t kMaxPanelBytes    = 4 * 1024 * 1024;
constexpr int kMaxPanelUnits       = 100'000; // sizes, and positions either side of 0
constexpr size_t kMaxPanelWindows  = 100;
constexpr size_t kMaxWindowGauges  = 256;
constexpr size_t kMaxPanelProblems = 100; // past this, one more problem says how many were left out

struct PanelGauge {
    std::string module; // the module's file name without .dll, as the file gives it
    std::string gauge;
    int x = 0, y = 0, width = 0;
    int height = 0; // 0: from the width and the gauge's own proportions
    int line   = 0;
};

// The number of a window that has none: a section such as [WindowSide].
constexpr int kNoWindowNumber = -1;

struct PanelWindow {
    std::string section;          // "Window00"
    std::string title;            // from [Window Titles], or the section name
    int number = kNoWindowNumber; // 0 for [Window00], as --window and the titles name it
    int line   = 0;               // of its header
    int width = 0, height = 0;
    std::vector<PanelGauge> gauges;
};

struct PanelProblem {
    int line = 0; // 0: the file as a whole
    std::string message;
};

struct PanelConfig {
    std::vector<PanelWindow> windows;
    std::vector<PanelProblem> problems; // lines that could not be read, in file order
};

// Never fails: whatever cannot be read or goes past a limit is reported with
// its line number and left out. The text is UTF-8 with or without a byte-order
// mark, or UTF-16 (either order) with one; lines end in CR LF, LF or CR. Also
// reported: windows numbered twice (the repeat is left out), titles
// of no window and, where the file has a [Window Titles] section, windows with
// no title there, gauge keys used twice in a window (the repeat is left out)
// and gauges reaching past their window's size_mm.
PanelConfig parse_panel_config(const std::string& text);
bool load_panel_config(const std::string& path, PanelConfig& out, std::string& error);

// The window the file numbers so ([Window04] for 4), or null with an error
// that lists the windows there are, by number and title.
const PanelWindow* find_panel_window(const PanelConfig& config, int number, std::string& error);

// A problem as a compiler would print it: "FILE:LINE: message", or
// "FILE: message" for the file as a whole.
std::string panel_problem_line(const std::string& file, const PanelProblem& problem);

// A panel's module name as it is matched: trimmed, without a .dll, in lower case.
std::string bare_module_name(const std::string& module_name);

// Whether a panel's module name names this module ("avistack", any case, with or without .dll).
bool is_this_module(const std::string& module_name);

// The name a panel configuration gives the module in a file: avistack.dll
// and libavistack.so are "avistack", a renamed copy myradios.dll "myradios".
std::string module_name_of_file(const std::string& path);
// Whether a panel's module name names this module, or the module of that
// name (as module_name_of_file gives it; any case, with or without .dll).
bool names_module(const std::string& module_name, const std::string& file_module);

} // namespace sim
