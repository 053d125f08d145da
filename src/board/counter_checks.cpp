// Runs the counter checks: loads, the time each counter counted, judgement over that time,
// re-runs of the unsettled ones, and the timer test's order of direct and chained checks.
#include "board/counter_checks.h"

#include "board/registers.h"
#include "platform/platform.h"

#include <algorithm>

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

std::int64_t longest_window_ns(const CheckPlan& plan)
{
    // The fastest accepted rate takes count - low steps in plan_length_ns; mode 2 comes round
    // to its count after count - 1 steps.
    return (plan.count - 1) * plan_length_ns / (plan.count - plan.low);
}

bool did_not_move(const CheckPlan& plan, std::uint16_t first, std::uint16_t count, std::int64_t max_ns)
{
    // The slowest accepted rate takes count - high steps in plan_length_ns: until it could have
    // come round, a healthy counter shows a new count.
    const std::int64_t slowest_round_ns = (plan.count - 1) * plan_length_ns / (plan.count - plan.high);
    return first == count && max_ns < slowest_round_ns;
}

CheckResult judge_interval(const CheckPlan& plan, std::uint16_t count, std::int64_t min_ns, std::int64_t max_ns)
{
    min_ns = std::max<std::int64_t>(min_ns, 0);
    if (max_ns > longest_window_ns(plan)) return CheckResult::busy;
    // Both bounds fall as the interval grows: the count is inside them over the whole interval
    // when above the shortest's low bound and below the longest's high bound, and outside them
    // over the whole interval when at most the longest's low bound or at least the shortest's
    // high bound.
    const CheckPlan shortest = plan_for_length(plan, min_ns);
    const CheckPlan longest = plan_for_length(plan, max_ns);
    if (shortest.low < count && count < longest.high) return CheckResult::pass;
    if (count <= longest.low || count >= shortest.high) return CheckResult::fail;
    return CheckResult::busy;
}

double CounterCheckReading::steps_per_second() const
{
    const std::int64_t middle = (window_min_ns + window_max_ns) / 2;
    return middle > 0 ? (loaded - count) * 1e9 / static_cast<double>(middle) : 0;
}

void sleep_before_retry()
{
    // The clock's nanoseconds, well mixed (splitmix64's finaliser), are random enough here; on
    // a clock a test moves they give the same spread on every run.
    auto x = static_cast<std::uint64_t>(clock_ns());
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    x ^= x >> 31;
    const auto part = static_cast<std::int64_t>(x % static_cast<std::uint64_t>(retry_spread_ns));
    clock_wait_until(clock_ns() + part);
}

CounterCheckReading run_check(const CheckPlan& plan, const CheckWindow& window)
{
    CounterCheckReading r;
    r.loaded = plan.count;
    const CheckPlan intended = plan_for_length(plan, window.length_ns);
    r.low = intended.low;
    r.high = intended.high;
    r.chained = plan.chained;
    r.ran = true;
    r.length_ns = window.length_ns;
    r.result = CheckResult::busy;
    const std::int64_t deadline = clock_ns() + check_budget_ns;
    for (;;) {
        ++r.attempts;
        if (plan.chained)
            for (int before = 0; before < plan.counter; ++before) counter_load(before, chain_divider);
        // The counter counts from the access that completes its count to the latch; the clock
        // read around each of the two brackets that time from both sides.
        counter_load_begin(plan.counter, plan.count);
        const std::int64_t load_start = clock_ns();
        counter_load_end(plan.counter, plan.count);
        const std::int64_t load_end = clock_ns();
        // Read at the window's start: a counter that shows the same at its end did not move.
        const std::uint16_t first = counter_read(plan.counter);
        window.wait();
        const std::int64_t latch_start = clock_ns();
        counter_latch(plan.counter);
        const std::int64_t latch_end = clock_ns();
        r.count = counter_read_latched(plan.counter);
        counters_reset();
        r.window_min_ns = latch_start - load_end;
        r.window_max_ns = latch_end - load_start;
        r.result = did_not_move(plan, first, r.count, r.window_max_ns)
                       ? CheckResult::fail
                       : judge_interval(plan, r.count, r.window_min_ns, r.window_max_ns);
        if (r.result != CheckResult::busy || clock_ns() >= deadline) break;
        sleep_before_retry();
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
