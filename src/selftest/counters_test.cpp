// Runs the counter checks the selftest needs for a verdict that names only faulty counters.
#include "selftest/counters_test.h"

#include "board/registers.h"
#include "platform/platform.h"
#include "timing/timing.h"

#include <algorithm>

namespace selftest {

namespace {

void wait_first() { clock_wait_ns(first_window_ns); }
void wait_second() { clock_wait_ns(second_window_ns); }
constexpr CheckWindow first_window{first_window_ns, &wait_first};
constexpr CheckWindow second_window{second_window_ns, &wait_second};

// A counter in the chain takes its first step one or two of its input's periods after its count
// is written: its count may show up to this many steps fewer than its input gave it.
constexpr int chain_late_steps = 2;

// Whether a chained check's count can come from a tenth (a hundredth) of the rate counter 0
// counted at: the rates each count allows over its interval (counter 0's to a step, the chain's
// to chain_late_steps) overlap. A board without the jumper wraps round into the chain's bounds
// at rates that are off by more, but for a few in a hundred by less than the 5 % once allowed.
bool follows_counter_0(const CounterCheckReading& chain, const CounterCheckReading& counter_0, double divider)
{
    if (chain.window_min_ns <= 0 || counter_0.window_min_ns <= 0) return false;
    const auto steps = [](const CounterCheckReading& c) { return static_cast<double>(c.loaded - c.count); };
    const double c0_low = (steps(counter_0) - 1) / static_cast<double>(counter_0.window_max_ns) / divider;
    const double c0_high = (steps(counter_0) + 1) / static_cast<double>(counter_0.window_min_ns) / divider;
    const double chain_low = (steps(chain) - 1) / static_cast<double>(chain.window_max_ns);
    const double chain_high = (steps(chain) + 1 + chain_late_steps) / static_cast<double>(chain.window_min_ns);
    return chain_high >= c0_low && chain_low <= c0_high;
}

// The plan's check in both windows: the second runs only when the first passed. Returns the
// entry of v.checks that gives the result.
std::size_t both_windows(CounterVerdict& v, const CheckPlan& plan)
{
    v.checks.push_back(run_check(plan, first_window));
    if (v.checks.back().result != CheckResult::pass) return v.checks.size() - 1;
    v.checks.push_back(run_check(plan, second_window));
    const std::size_t second = v.checks.size() - 1;
    return v.checks[second].result == CheckResult::pass ? second - 1 : second;
}

// The direct checks of the three counters in one window of window's length: the counters in
// pending are loaded one after another, read back at once just after (a counter that shows the
// same at the end did not move), left to count while during runs (when not null: the loopback
// walk, in the first attempt only), and latched together by one read-back command. Each
// counter's interval runs from its own high byte to that command. An attempt that leaves a
// counter unsettled measures again those not yet settled, for up to check_budget_ns.
std::array<CounterCheckReading, 3> shared_direct_checks(const CheckWindow& window, unsigned pending,
                                                        const std::function<void()>* during)
{
    std::array<CounterCheckReading, 3> r;
    std::array<CheckPlan, 3> plans;
    for (int n = 0; n < 3; ++n) {
        auto& c = r[static_cast<std::size_t>(n)];
        plans[static_cast<std::size_t>(n)] = direct_plan(n);
        const CheckPlan intended = plan_for_length(direct_plan(n), window.length_ns);
        c.loaded = intended.count;
        c.low = intended.low;
        c.high = intended.high;
        c.length_ns = window.length_ns;
        c.ran = (pending >> n & 1) != 0;
        c.result = CheckResult::busy;
    }
    const std::int64_t deadline = clock_ns() + check_budget_ns;
    for (bool first = true; pending != 0; first = false) {
        std::array<std::int64_t, 3> load_start{}, load_end{};
        std::array<std::uint16_t, 3> at_start{};
        for (std::size_t n = 0; n < 3; ++n) {
            if ((pending >> n & 1) == 0) continue;
            counter_load_begin(static_cast<int>(n), plans[n].count);
            load_start[n] = clock_ns();
            counter_load_end(static_cast<int>(n), plans[n].count);
            load_end[n] = clock_ns();
        }
        counters_latch(pending);
        for (std::size_t n = 0; n < 3; ++n)
            if (pending >> n & 1) at_start[n] = counter_read_latched(static_cast<int>(n));
        const std::int64_t last_load = *std::max_element(load_end.begin(), load_end.end());
        if (first && during && *during) (*during)();
        clock_wait_ns(last_load + window.length_ns - clock_ns());
        const std::int64_t latch_start = clock_ns();
        counters_latch(pending);
        const std::int64_t latch_end = clock_ns();
        unsigned unsettled = 0;
        for (std::size_t n = 0; n < 3; ++n) {
            if ((pending >> n & 1) == 0) continue;
            CounterCheckReading& c = r[n];
            c.count = counter_read_latched(static_cast<int>(n));
            ++c.attempts;
            c.window_min_ns = latch_start - load_end[n];
            c.window_max_ns = latch_end - load_start[n];
            c.result = did_not_move(plans[n], at_start[n], c.count, c.window_max_ns)
                           ? CheckResult::fail
                           : judge_interval(plans[n], c.count, c.window_min_ns, c.window_max_ns);
            if (c.result == CheckResult::busy) unsettled |= 1u << n;
        }
        counters_reset();
        pending = unsettled;
        if (pending == 0 || clock_ns() >= deadline) break;
        sleep_before_retry();
    }
    return r;
}

// counter_0: counter 0's first direct check, whose rate a chained counter must follow. v holds
// the counter's direct checks.
void check_counter(CounterVerdict& v, int counter, const CounterCheckReading* counter_0)
{
    const bool failed_first = v.checks[v.decided].result == CheckResult::fail && v.checks.size() == 1;
    if (counter > 0 && failed_first && counter_0->result != CheckResult::busy) {
        // On a chained board counter 1 counts counter 0's output and counter 2 counter 1's, so
        // they cannot pass on their own; the chain explains that only when it passes in both
        // windows at a tenth (a hundredth) of the rate counter 0 counted its own clock at. A
        // board without the jumper may wrap round into the chain's small windows by chance.
        const std::size_t chained = both_windows(v, chained_plan(counter));
        const CheckResult result = v.checks[chained].result;
        const double expected = counter_0->steps_per_second() / (counter == 1 ? 10.0 : 100.0);
        v.chain_rate_ratio = expected > 0 ? v.checks[1].steps_per_second() / expected : 0; // the chain's 4 ms check
        const double divider = counter == 1 ? 10.0 : 100.0;
        bool follows = true;
        for (std::size_t i = 1; i < v.checks.size(); ++i)
            follows = follows && follows_counter_0(v.checks[i], *counter_0, divider);
        if (result == CheckResult::busy || (result == CheckResult::pass && follows)) v.decided = chained;
    }
    v.result = v.checks[v.decided].result;
}

} // namespace

std::string_view verdict_name(Verdict v)
{
    switch (v) {
    case Verdict::pass: return "pass";
    case Verdict::fail: return "fail";
    case Verdict::not_measured: return "not measured";
    }
    return "";
}

Verdict verdict_of(CheckResult r)
{
    switch (r) {
    case CheckResult::pass: return Verdict::pass;
    case CheckResult::fail: return Verdict::fail;
    case CheckResult::busy: return Verdict::not_measured;
    }
    return Verdict::fail;
}

Verdict CountersResult::verdict() const
{
    bool measured_all = true;
    for (const CounterVerdict& v : counters) {
        if (v.result == CheckResult::fail) return Verdict::fail;
        measured_all = measured_all && v.result == CheckResult::pass;
    }
    return measured_all ? Verdict::pass : Verdict::not_measured;
}

bool CountersResult::measured() const
{
    for (const CounterVerdict& v : counters)
        if (v.result == CheckResult::busy) return false;
    return true;
}

CountersResult run_counters_test(const std::function<void()>& during)
{
    const RealtimeSection realtime; // for these few windows only
    CountersResult result;
    result.realtime_refused = realtime.refused();
    const std::array<CounterCheckReading, 3> first = shared_direct_checks(first_window, 7, &during);
    unsigned passed = 0;
    for (std::size_t n = 0; n < 3; ++n) passed |= first[n].result == CheckResult::pass ? 1u << n : 0;
    const std::array<CounterCheckReading, 3> second = shared_direct_checks(second_window, passed, nullptr);
    for (std::size_t n = 0; n < 3; ++n) {
        CounterVerdict& v = result.counters[n];
        v.checks.push_back(first[n]);
        if (passed >> n & 1) {
            v.checks.push_back(second[n]);
            v.decided = second[n].result == CheckResult::pass ? 0 : 1;
        }
    }
    for (std::size_t n = 0; n < 3; ++n)
        check_counter(result.counters[n], static_cast<int>(n), &result.counters[0].checks.front());
    return result;
}

CountersResult run_counters_test() { return run_counters_test({}); }

} // namespace selftest
