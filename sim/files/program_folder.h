// The folder of the running program: where the tools look for what ships
// beside them (the module, the fonts).
#pragma once

#include <string>

namespace sim {

std::string program_folder();

} // namespace sim
