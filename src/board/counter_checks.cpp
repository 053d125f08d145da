// Runs the counter checks: loads, measured windows, re-runs of disturbed ones, and the timer
// test's order of direct and chained checks.
#include "board/counter_checks.h"

#include "board/registers.h"
#include "platform/platform.h"

namespace {

// A counter loaded with the direct count passes when it reads strictly inside this window.
constexpr std::uint16_t direct_count = 60000;
constexpr std::uint16_t direct_low = 8000, direct_high = 20000;
// Chained: counter 0 divides by 10 and feeds counter 1, which divides by 10 for counter 2.
constexpr std::uint16_t chain_divider = 10;
constexpr std::uint16_t chain_count_1 = 6000;
constexpr std::uint16_t chain_low_1 = 800, chain_high_1 = 2000;
constexpr std::uint16_t chain_count_2 = 600;
constexpr std::uint16_t chain_low_2 = 80, chain_high_2 = 200;

CheckResult judged(std::uint16_t count, std::uint16_t low, std::uint16_t high)
{
    return low < count && count < high ? CheckResult::pass : CheckResult::fail;
}

} // namespace

CheckPlan direct_plan(int counter) { return {counter, false, direct_count, direct_low, direct_high}; }

CheckPlan chained_plan(int counter)
{
    if (counter == 1) return {1, true, chain_count_1, chain_low_1, chain_high_1};
    return {2, true, chain_count_2, chain_low_2, chain_high_2};
}

// A bound is the count left after count - bound steps in 4 ms; in another length the counter
// takes proportionally as many steps at the same rate.
CheckPlan plan_for_length(const CheckPlan& plan, std::int64_t length_ns)
{
    auto bound = [&](std::uint16_t b) {
        const std::int64_t steps = (plan.count - b) * length_ns / plan_length_ns;
        return static_cast<std::uint16_t>(plan.count - steps);
    };
    CheckPlan p = plan;
    p.low = bound(plan.low);
    p.high = bound(plan.high);
    return p;
}

bool clean_window(std::int64_t window_ns, std::int64_t length_ns)
{
    const std::int64_t off = window_ns > length_ns ? window_ns - length_ns : length_ns - window_ns;
    return off * 1000 <= length_ns * window_tolerance_per_mille;
}

CounterCheckReading run_check(const CheckPlan& plan, const CheckWindow& window)
{
    CounterCheckReading r;
    r.loaded = plan.count;
    r.low = plan.low;
    r.high = plan.high;
    r.chained = plan.chained;
    r.ran = true;
    r.length_ns = window.length_ns;
    r.result = CheckResult::busy;
    while (r.attempts < check_attempts) {
        ++r.attempts;
        if (plan.chained)
            for (int before = 0; before < plan.counter; ++before) counter_load(before, chain_divider);
        // The window is what the counter counted in: from before its count is written to the latch.
        const std::int64_t start = clock_ns();
        counter_load(plan.counter, plan.count);
        window.wait();
        counter_latch(plan.counter);
        const std::int64_t end = clock_ns();
        r.count = counter_read_latched(plan.counter);
        counters_reset();
        r.window_ns = end - start;
        if (clean_window(r.window_ns, window.length_ns)) {
            r.result = judged(r.count, plan.low, plan.high);
            break;
        }
    }
    return r;
}

CounterMeasurement measure_counters(const CheckWindow& window)
{
    const RealtimeSection realtime; // for these few windows only
    CounterMeasurement m;
    m.direct[0] = run_check(direct_plan(0), window);
    m.direct[1] = run_check(direct_plan(1), window);

    if (m.direct[1].result == CheckResult::pass) {
        m.direct[2] = run_check(direct_plan(2), window);
    } else if (m.direct[1].result == CheckResult::busy) {
        // Whether the board is chained follows from counter 1 alone: without its verdict
        // neither of counter 2's checks would say anything, so it is not measured either.
        m.results = {m.direct[0].result, CheckResult::busy, CheckResult::busy};
        return m;
    } else {
        // Counter 1 may be wired to count counter 0's output: test counters 1 and 2 as a chain.
        m.chained_run = true;
        m.chained[1] = run_check(chained_plan(1), window);
        m.chained[2] = run_check(chained_plan(2), window);
    }
    m.results[0] = m.direct[0].result;
    m.results[1] = m.chained_run ? m.chained[1].result : m.direct[1].result;
    m.results[2] = m.chained_run ? m.chained[2].result : m.direct[2].result;
    return m;
}
