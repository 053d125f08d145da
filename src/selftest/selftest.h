// One run of the selftest on the installed machine, and the runs that --repeat and --until-fail
// ask for: the tests' results and faults, ready for the report.
#pragma once

#include "main/options/options.h"
#include "selftest/counters_test.h"
#include "selftest/diagnosis.h"
#include "selftest/loopback_test.h"

#include <cstdint>
#include <cstdio>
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
    double duration_ms = 0;
    bool passed() const { return faults.empty(); } // no fault found (a counter may be unmeasured)
    bool measured() const;
    Verdict verdict() const;
};

struct SelftestRun {
    std::uint16_t base = 768;
    std::string backend; // "simulated" or "real ports"
    std::vector<RunResult> runs;
    double duration_ms = 0;
    std::size_t fault_count() const;
    std::size_t not_measured_count() const; // counters left without a clean window, over all runs
    Verdict verdict() const;
};

// Runs the tests options name on the board at options.base. progress, when not null, gets a
// line per test.
RunResult run_once(const cli::SelftestOptions& options, int number, std::FILE* progress);
SelftestRun run_all(const cli::SelftestOptions& options, std::string backend, std::FILE* progress);

} // namespace selftest
