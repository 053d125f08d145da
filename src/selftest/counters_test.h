// The selftest's counters test: the three counters checked together in two windows of different
// lengths, the chained checks only where they explain a counter that failed on its own, and a
// verdict per counter with every check that led to it.
#pragma once

#include "board/counter_checks.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace selftest {

// The two windows: 4 ms as on the screen, and 3 ms, in which a healthy counter takes three
// quarters of the steps. A clock fast enough to wrap a counter round into its 4 ms bounds
// (25 MHz, 100 MHz) wraps to somewhere else in 3 ms.
inline constexpr std::int64_t first_window_ns = 4'000'000;
inline constexpr std::int64_t second_window_ns = 3'000'000;

// A counter's, a test's, a run's or the whole invocation's: fail when a fault was found, else
// not measured when a counter had no clean window, else pass.
enum class Verdict : std::uint8_t { pass, fail, not_measured };
std::string_view verdict_name(Verdict v); // "pass", "fail", "not measured"
Verdict verdict_of(CheckResult r);

struct CounterVerdict {
    std::vector<CounterCheckReading> checks; // every check run for this counter, in order
    std::size_t decided = 0;                 // the entry of checks whose result counts
    CheckResult result = CheckResult::fail;  // busy: not measured
    // Counters 1 and 2 after a chained check: its rate over the one counter 0's rate gives it
    // in the chain (1: it follows counter 0 as a chained board does).
    double chain_rate_ratio = 0;
    const CounterCheckReading& deciding() const { return checks[decided]; }
    const CounterCheckReading& direct() const { return checks.front(); } // always run first
};

struct CountersResult {
    std::array<CounterVerdict, 3> counters;
    bool realtime_refused = false; // the checks ran at normal priority: real-time was refused
    Verdict verdict() const;
    bool measured() const; // no counter left without a clean window
};

// Touches the 8254 only; waits on the machine's clock, so it needs no calibration. The three
// counters are checked together, in a shared 4 ms window and a shared 3 ms one; during, when
// set, runs inside the first 4 ms window's first attempt (another chip's test, the loopback
// walk, done while the counters count).
CountersResult run_counters_test();
CountersResult run_counters_test(const std::function<void()>& during);

} // namespace selftest
