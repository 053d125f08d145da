// Runs the tests one run after another and turns counter results into faults.
#include "selftest/selftest.h"

#include "board/registers.h"
#include "platform/platform.h"

#include <cstdint>

namespace selftest {

namespace {

// On the machine's clock, as every other time of the run.
double ms_since(std::int64_t start_ns) { return static_cast<double>(clock_ns() - start_ns) / 1e6; }

Fault counter_fault(int n, const CounterVerdict& v)
{
    Fault f;
    f.line.signal = "PIT CLCK " + std::to_string(n);
    f.kind = FaultKind::counter;
    f.evidence = std::string(v.chained ? "chained" : "direct") + " check: loaded " + std::to_string(v.decided.loaded) +
                 ", read " + std::to_string(v.decided.count) + ", not inside " + std::to_string(v.decided.low) +
                 " to " + std::to_string(v.decided.high);
    if (v.chained && v.direct.ran)
        f.evidence += " (direct check before it: read " + std::to_string(v.direct.count) + ")";
    return f;
}

} // namespace

std::size_t SelftestRun::fault_count() const
{
    std::size_t n = 0;
    for (const RunResult& r : runs) n += r.faults.size();
    return n;
}

RunResult run_once(const cli::SelftestOptions& options, int number, std::FILE* progress)
{
    const std::int64_t start = clock_ns();
    RunResult result;
    result.number = number;
    base_address = options.base;
    set_port_addresses();
    if (options.counters) {
        if (progress) std::fprintf(progress, "vx420-selftest: run %d: counters test\n", number);
        result.counters = run_counters_test();
        for (int n = 0; n < 3; ++n) {
            const CounterVerdict& v = result.counters->counters[static_cast<std::size_t>(n)];
            if (!v.passed) result.faults.push_back(counter_fault(n, v));
        }
    }
    if (options.loopback && options.plug_loopback) {
        if (progress) std::fprintf(progress, "vx420-selftest: run %d: loopback test\n", number);
        result.loopback_ran = true;
        result.loopback = run_loopback_test();
        std::vector<Fault> lines = diagnose(*result.loopback);
        result.loopback_passed = lines.empty();
        for (Fault& f : lines) result.faults.push_back(std::move(f));
    }
    result.duration_ms = ms_since(start);
    return result;
}

SelftestRun run_all(const cli::SelftestOptions& options, std::string backend, std::FILE* progress)
{
    const std::int64_t start = clock_ns();
    SelftestRun all;
    all.base = options.base;
    all.backend = std::move(backend);
    for (std::uint32_t n = 1; options.repeat == 0 || n <= options.repeat; ++n) {
        all.runs.push_back(run_once(options, static_cast<int>(n), progress));
        RunResult& last = all.runs.back();
        if (options.until_fail && !last.passed()) break;
        // A long burn-in keeps the loopback readings of its first run and of failed runs only.
        if (n > 1 && last.passed()) last.loopback.reset();
    }
    all.duration_ms = ms_since(start);
    return all;
}

} // namespace selftest
