// The module files of a gauges folder that a panel configuration's lines name.
#pragma once

#include <cstddef>
#include <string>

namespace sim {

// The longest module name a panel line may give.
constexpr size_t kMaxModuleNameBytes = 200;

// The file in dir of the module a panel line names (with or without .dll),
// matched without regard to case as the simulator does on Windows:
// NAME.dll (a Windows module), else libNAME.so, else NAME.so. A name that
// could reach outside dir (a /, \, .., NUL or control byte) is refused, and
// no other place than dir is ever looked in. False with the reason.
bool find_panel_module(const std::string& dir, const std::string& name, std::string& path,
                       std::string& error);

} // namespace sim
