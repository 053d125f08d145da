// The selftest's counters test: the timer test's checks as the screen runs them, each counter's
// verdict with the count read, its window and the check that decided it.
#pragma once

#include "board/timer_test.h"

#include <array>

namespace selftest {

struct CounterVerdict {
    CounterCheckReading decided; // the check whose result counts
    bool chained = false;        // decided by the chained check
    CounterCheckReading direct;  // the direct check, when one ran (counter 2: not in a chain)
    bool passed = false;
};

struct CountersResult {
    std::array<CounterVerdict, 3> counters;
    bool passed = false;
};

// Needs the delay calibrated; touches the 8254 only.
CountersResult run_counters_test();

} // namespace selftest
