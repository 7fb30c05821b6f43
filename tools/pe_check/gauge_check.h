// Compares a module's gauge tables, as read from its DLL, with the expected
// tables.
#pragma once

#include "gauge_reader.h"
#include "gauge_tables.h"

#include <string>
#include <vector>

namespace pecheck {

// One line per difference, naming the gauge, the element (by its tree
// position) or mouse entry, the host's field and both values. Empty when the
// module matches.
std::vector<std::string> check_gauge_module(const ReadModule& module, const ImageView& view,
                                            const std::vector<ExpectedGauge>& expected);

} // namespace pecheck
