// One run of the selftest on the installed machine, and the runs that --repeat, --until-fail and
// --duration ask for: each run handed on as it ends and then dropped, so a burn-in of any length
// keeps only its summary.
#pragma once

#include "selftest/counters_test.h"
#include "selftest/diagnosis.h"
#include "selftest/loopback_test.h"
#include "selftest/settings.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace selftest {

struct RunResult {
    int number = 1;
    std::optional<CountersResult> counters;
    bool loopback_ran = false;
    std::optional<LoopbackReadings> loopback; // its readings; left out of later passing runs
    bool loopback_passed = true;
    std::vector<Fault> faults; // counters' first, then the lines'
    double start_ms = 0;       // on the machine's clock, from the start of the first run
    double duration_ms = 0;
    double counters_ms = 0, loopback_ms = 0;       // each test's part of it
    bool passed() const { return faults.empty(); } // no fault found (a counter may be unmeasured)
    bool measured() const;
    Verdict verdict() const;
};

// What the end of the report tells of all the runs.
struct Summary {
    std::uint32_t runs = 0; // runs that completed
    std::uint32_t failed_runs = 0;
    std::uint32_t not_measured_runs = 0;   // no fault, but a counter had no clean window
    std::size_t not_measured_counters = 0; // over all runs
    std::vector<Fault> faults;             // each distinct fault once, as its first run saw it
    double duration_ms = 0;                // the whole invocation's
    int signal = 0;                        // the signal that ended the runs early; 0 when they ran out
    bool signal_after_last_run = false;    // it came during the last run, which was complete
    std::string trace_problem;             // the trace did not get every line; empty when it did
    bool realtime_refused = false;         // a run's counter checks could not have real-time priority
    std::string error;                     // the runs say nothing about the board (its ports failed)
    bool passed() const { return failed_runs == 0 && not_measured_runs == 0 && signal == 0 && error.empty(); }
    // Of the runs made: fail when one found a fault, else not measured, else pass.
    Verdict verdict() const
    {
        if (failed_runs > 0) return Verdict::fail;
        return not_measured_counters > 0 ? Verdict::not_measured : Verdict::pass;
    }
};

// The one fault in every run where a line or counter fails the same way (the evidence may differ).
bool same_fault(const Fault& a, const Fault& b);

struct RunHooks {
    // Asked between the steps of a run: the signal that asks the runs to stop, or 0. A run it
    // stops is not reported.
    std::function<int()> stop;
    std::function<void(int number)> starting;       // before each run
    std::function<bool(const RunResult&)> finished; // after each complete run; false ends the runs
};

// Runs the tests settings name on the board at settings.base until their limits (repeat,
// until_fail, duration on the machine's clock) or a hook ends them. progress, when not null,
// gets a line per test.
Summary run_tests(const Settings& settings, const RunHooks& hooks, std::FILE* progress);
std::optional<RunResult> run_once(const Settings& settings, int number, const std::function<int()>& stop,
                                  std::FILE* progress);

// Leaves the board as the tests found it: every 8255 port an input (mode word 0x9B) when the
// loopback test ran, the counters reset when the counters test ran.
void make_board_safe(const Settings& settings);

// Every run kept, for the tests and benchmarks of a few runs.
struct SelftestRun {
    std::uint16_t base = 768;
    std::string backend; // "simulated" or "real ports"
    std::vector<RunResult> runs;
    double duration_ms = 0;
    Summary summary;
    std::size_t fault_count() const { return summary.faults.size(); }
    std::size_t not_measured_count() const { return summary.not_measured_counters; }
    Verdict verdict() const { return summary.verdict(); }
};
SelftestRun run_all(const Settings& settings, std::string backend, std::FILE* progress);

} // namespace selftest
