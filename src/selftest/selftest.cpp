// Runs the tests one run after another and turns counter results into faults.
#include "selftest/selftest.h"

#include "board/registers.h"
#include "platform/platform.h"

#include <cstdint>
#include <cstdio>

namespace selftest {

namespace {

// On the machine's clock, as every other time of the run.
double ms_since(std::int64_t start_ns) { return static_cast<double>(clock_ns() - start_ns) / 1e6; }

std::string check_text(const CounterCheckReading& c)
{
    char text[160];
    std::snprintf(text, sizeof text, "%s check in %.0f ms: loaded %u, read %u, not inside %u to %u",
                  c.chained ? "chained" : "direct", static_cast<double>(c.length_ns) / 1e6, c.loaded, c.count, c.low,
                  c.high);
    return text;
}

Fault counter_fault(int n, const CounterVerdict& v)
{
    Fault f;
    f.line.signal = "PIT CLCK " + std::to_string(n);
    f.kind = FaultKind::counter;
    f.evidence = check_text(v.deciding());
    // A check the counter passed before the one that failed (a window it wraps into), and a
    // chain that did not explain a direct failure, are part of the evidence.
    for (std::size_t i = 0; i < v.checks.size(); ++i) {
        const CounterCheckReading& c = v.checks[i];
        if (i == v.decided) continue;
        if (c.result == CheckResult::pass)
            f.evidence += "; passed the " + std::string(c.chained ? "chained" : "direct") + " check in " +
                          std::to_string(c.length_ns / 1'000'000) + " ms (read " + std::to_string(c.count) + ")";
        else if (c.result == CheckResult::fail)
            f.evidence += "; " + check_text(c);
    }
    if (v.checks.size() > 1 && v.checks[1].chained && v.checks.back().result == CheckResult::pass) {
        char text[120];
        std::snprintf(text, sizeof text, ", but at %.2f times the rate counter 0's output gives it in the chain",
                      v.chain_rate_ratio);
        f.evidence += text;
    }
    return f;
}

} // namespace

bool RunResult::measured() const { return !counters || counters->measured(); }

std::size_t SelftestRun::fault_count() const
{
    std::size_t n = 0;
    for (const RunResult& r : runs) n += r.faults.size();
    return n;
}

std::size_t SelftestRun::not_measured_count() const
{
    std::size_t n = 0;
    for (const RunResult& r : runs)
        if (r.counters)
            for (const CounterVerdict& v : r.counters->counters) n += v.result == CheckResult::busy;
    return n;
}

Verdict RunResult::verdict() const
{
    if (!faults.empty()) return Verdict::fail;
    return measured() ? Verdict::pass : Verdict::not_measured;
}

Verdict SelftestRun::verdict() const
{
    if (fault_count() > 0) return Verdict::fail;
    return not_measured_count() > 0 ? Verdict::not_measured : Verdict::pass;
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
            if (v.result == CheckResult::fail) result.faults.push_back(counter_fault(n, v));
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
