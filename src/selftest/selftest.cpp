// Runs the tests one run after another, hands each run on and keeps only what the summary needs.
#include "selftest/selftest.h"

#include "selftest/no_board.h"

#include "board/counter_checks.h"
#include "board/registers.h"
#include "platform/host/messages.h"
#include "platform/platform.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <utility>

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
        else if (c.result == CheckResult::fail) f.evidence += "; " + check_text(c);
    }
    if (v.checks.size() > 1 && v.checks[1].chained && v.checks.back().result == CheckResult::pass) {
        char text[120];
        std::snprintf(text, sizeof text, ", but at %.2f times the rate counter 0's output gives it in the chain",
                      v.chain_rate_ratio);
        f.evidence += text;
    }
    return f;
}

constexpr std::uint16_t empty_bus_count = 0xFFFF; // a counter read where nothing answers

// Every counter read as an empty bus reads, in every check that ran. A window too long to judge
// a count by still shows that nothing answered: a loaded counter never reads 65535.
bool counters_read_nothing(const CountersResult& c)
{
    for (const CounterVerdict& v : c.counters)
        for (const CounterCheckReading& check : v.checks)
            if (check.count != empty_bus_count) return false;
    return true;
}

// The loopback diagnosis found every wire of the plug high whatever was driven.
bool every_wire_high(const std::vector<Fault>& line_faults)
{
    std::size_t high = 0;
    for (const Fault& f : line_faults) high += f.kind == FaultKind::stuck_high_or_open;
    return high == 12 && line_faults.size() == 12;
}

// The readings of an empty bus, or of a board without its plug, as the one fault they show.
void name_setup_faults(const Settings& settings, RunResult& r)
{
    std::vector<Fault> lines;
    for (const Fault& f : r.faults)
        if (f.kind != FaultKind::counter) lines.push_back(f);
    const bool lines_high = r.loopback_ran && every_wire_high(lines);
    const std::string base = std::to_string(settings.base);
    if (r.counters && counters_read_nothing(*r.counters) && (!r.loopback_ran || lines_high)) {
        Fault f{{"board", 0}, {}, FaultKind::no_board, {}, {}};
        f.evidence = "no board answers at " + base + ": every counter read 65535" +
                     std::string(r.loopback_ran ? " and every line high" : "") + ", as an empty bus reads; " +
                     no_board_hint(settings.base);
        r.faults = {f};
        return;
    }
    if (!lines_high) return;
    Fault f{{"P2", 0}, {}, FaultKind::no_plug, {}, {}};
    f.evidence = "no loopback plug on P2?: every line read high whatever was driven, as an open connector "
                 "reads; put the plug on P2, or leave --plug loopback out" +
                 std::string(r.counters ? "" : " (or no board answers at " + base + ": check S1 and --base)");
    std::vector<Fault> kept;
    for (const Fault& k : r.faults)
        if (k.kind == FaultKind::counter) kept.push_back(k);
    kept.push_back(f);
    r.faults = std::move(kept);
}

void add_distinct(std::vector<Fault>& distinct, const std::vector<Fault>& faults)
{
    for (const Fault& f : faults) {
        bool known = false;
        for (const Fault& d : distinct) known = known || same_fault(d, f);
        if (!known) distinct.push_back(f);
    }
}

std::size_t not_measured_counters(const RunResult& r)
{
    std::size_t n = 0;
    if (r.counters)
        for (const CounterVerdict& v : r.counters->counters) n += v.result == CheckResult::busy;
    return n;
}

} // namespace

bool RunResult::measured() const { return !counters || counters->measured(); }

Verdict RunResult::verdict() const
{
    if (!faults.empty()) return Verdict::fail;
    return measured() ? Verdict::pass : Verdict::not_measured;
}

bool same_fault(const Fault& a, const Fault& b)
{
    if (a.kind != b.kind || a.line.signal != b.line.signal || a.shorted_to.size() != b.shorted_to.size()) return false;
    for (std::size_t i = 0; i < a.shorted_to.size(); ++i)
        if (a.shorted_to[i].first.signal != b.shorted_to[i].first.signal) return false;
    return true;
}

std::optional<RunResult> run_once(const Settings& settings, int number, const std::function<int()>& stop,
                                  std::FILE* progress)
{
    const std::int64_t start = clock_ns();
    RunResult result;
    result.number = number;
    base_address = settings.base;
    set_port_addresses();
    const bool loopback = settings.loopback && settings.plug_loopback;
    // The loopback walk on the 8255 runs inside the counters' first window, while they count.
    auto walk = [&] {
        if (progress) platform::host::warn(progress, "run %d: loopback test", number);
        result.loopback_ran = true;
        const std::int64_t loopback_start = clock_ns();
        result.loopback = run_loopback_test();
        result.loopback_ms = ms_since(loopback_start);
    };
    if (settings.counters) {
        if (progress) platform::host::warn(progress, "run %d: counters test", number);
        if (loopback && stop && stop() != 0) return std::nullopt;
        const std::int64_t counters_start = clock_ns();
        result.counters = loopback ? run_counters_test(walk) : run_counters_test();
        result.counters_ms = ms_since(counters_start) - result.loopback_ms;
        for (int n = 0; n < 3; ++n) {
            const CounterVerdict& v = result.counters->counters[static_cast<std::size_t>(n)];
            if (v.result == CheckResult::fail) result.faults.push_back(counter_fault(n, v));
        }
    }
    if (loopback) {
        if (!result.loopback_ran) {
            if (stop && stop() != 0) return std::nullopt;
            walk();
        }
        std::vector<Fault> lines = diagnose(*result.loopback);
        result.loopback_passed = lines.empty();
        for (Fault& f : lines) result.faults.push_back(std::move(f));
    }
    name_setup_faults(settings, result);
    result.duration_ms = ms_since(start);
    return result;
}

Summary run_tests(const Settings& settings, const RunHooks& hooks, std::FILE* progress)
{
    const std::int64_t start = clock_ns();
    Summary summary;
    for (std::uint32_t n = 1; settings.repeat == 0 || n <= settings.repeat; ++n) {
        if (hooks.stop && (summary.signal = hooks.stop()) != 0) break;
        if (settings.duration_ms > 0 && n > 1 && ms_since(start) >= static_cast<double>(settings.duration_ms)) break;
        if (hooks.starting) hooks.starting(static_cast<int>(n));
        const double started = ms_since(start);
        std::optional<RunResult> run = run_once(settings, static_cast<int>(n), hooks.stop, progress);
        if (!run) {
            summary.signal = hooks.stop();
            break;
        }
        run->start_ms = started;
        ++summary.runs;
        if (!run->passed()) ++summary.failed_runs;
        else if (!run->measured()) ++summary.not_measured_runs;
        summary.not_measured_counters += not_measured_counters(*run);
        summary.realtime_refused = summary.realtime_refused || (run->counters && run->counters->realtime_refused);
        add_distinct(summary.faults, run->faults);
        if (hooks.finished && !hooks.finished(*run)) break;
        if (settings.until_fail && !run->passed()) break;
    }
    // A signal during the last run's last step stopped nothing, but it was sent all the same:
    // the caller (a shell, a service manager) is told it arrived.
    if (summary.signal == 0 && hooks.stop && (summary.signal = hooks.stop()) != 0) summary.signal_after_last_run = true;
    summary.duration_ms = ms_since(start);
    return summary;
}

void make_board_safe(const Settings& settings)
{
    base_address = settings.base;
    set_port_addresses();
    if (settings.loopback && settings.plug_loopback) ppi_set_mode(all_inputs_mode);
    if (settings.counters) counters_reset();
}

SelftestRun run_all(const Settings& settings, std::string backend, std::FILE* progress)
{
    SelftestRun all;
    all.base = settings.base;
    all.backend = std::move(backend);
    RunHooks hooks;
    hooks.finished = [&](const RunResult& r) {
        all.runs.push_back(r);
        // Kept as the command reports them: the loopback readings of the first run and of failed runs.
        if (r.number > 1 && r.passed()) all.runs.back().loopback.reset();
        return true;
    };
    all.summary = run_tests(settings, hooks, progress);
    all.duration_ms = all.summary.duration_ms;
    return all;
}

} // namespace selftest
