// The checks of avistack-pe-check, callable from tests.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace pecheck {

// Runs the tool on its arguments (without the program name): prints the
// report to out and each problem to err. Returns 0 when every check passes,
// 1 when a check fails, 2 on a usage error or an unreadable file.
int run_pe_check(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace pecheck
