// The allocation test's workload, the same natively and in the Windows probe:
// a minimal host that itself never allocates drives every gauge of the table
// through its services, updates with the failures each element lists, clicks
// and held clicks, first with every input held at each value where a branch
// of some gauge changes (knob positions, range edges, NaN, infinities,
// negative zero, words with digits out of band) long enough for the tick
// timers to run out, then with the values changing from update to update.
#pragma once

#include "host/panels.h"

namespace alloc_test {

// The function table of the minimal host.
PANELS* panels();

// The whole workload on the gauges of a module whose import table already
// holds panels(): load services, the updates, then the kill services.
void run_all_gauges(GAUGEHDR* const* table);

// How many distinct host values and decimal-digit words the workload feeds.
unsigned value_count();
unsigned word_count();

} // namespace alloc_test
