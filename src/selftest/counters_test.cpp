// Runs the counter checks the selftest needs for a verdict that names only faulty counters.
#include "selftest/counters_test.h"

#include "platform/platform.h"
#include "timing/timing.h"

namespace selftest {

namespace {

void wait_first() { clock_wait_ns(first_window_ns); }
void wait_second() { clock_wait_ns(second_window_ns); }
constexpr CheckWindow first_window{first_window_ns, &wait_first};
constexpr CheckWindow second_window{second_window_ns, &wait_second};

// How far the chain's rate may be from a tenth (a hundredth) of counter 0's: both windows are
// known to a fraction of a percent, and counter 2 in the chain starts about a step late.
constexpr double chain_rate_tolerance = 0.05;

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

// counter_0: counter 0's first direct check, whose rate a chained counter must follow.
CounterVerdict check_counter(int counter, const CounterCheckReading* counter_0)
{
    CounterVerdict v;
    v.decided = both_windows(v, direct_plan(counter));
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
        const bool follows =
            v.chain_rate_ratio > 1 - chain_rate_tolerance && v.chain_rate_ratio < 1 + chain_rate_tolerance;
        if (result == CheckResult::busy || (result == CheckResult::pass && follows)) v.decided = chained;
    }
    v.result = v.checks[v.decided].result;
    return v;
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

CountersResult run_counters_test()
{
    const RealtimeSection realtime; // for these few windows only
    CountersResult result;
    result.realtime_refused = realtime.refused();
    result.counters[0] = check_counter(0, nullptr);
    for (std::size_t n = 1; n < 3; ++n)
        result.counters[n] = check_counter(static_cast<int>(n), &result.counters[0].checks.front());
    return result;
}

} // namespace selftest
