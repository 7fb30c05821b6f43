// The folder of the running program, where the files it ships with lie.
#pragma once

#include <string>

namespace sim {

// "." when the system cannot say.
std::string program_folder();

} // namespace sim
