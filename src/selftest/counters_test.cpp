// Turns the timer test's measurement into a verdict per counter.
#include "selftest/counters_test.h"

namespace selftest {

CountersResult run_counters_test()
{
    const CounterMeasurement m = measure_counters();
    CountersResult result;
    result.passed = true;
    for (std::size_t n = 0; n < 3; ++n) {
        CounterVerdict& v = result.counters[n];
        v.direct = m.direct[n];
        v.chained = m.chained_run && n > 0;
        v.decided = v.chained ? m.chained[n] : m.direct[n];
        v.passed = m.results[n] == 1;
        result.passed = result.passed && v.passed;
    }
    return result;
}

} // namespace selftest
