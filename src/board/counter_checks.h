// The 8254's counter checks, shared by the timer test screen and vx420-selftest: a counter is
// loaded, left to run for a window, latched and read, and the count judged against its bounds.
// Each check measures on the machine's clock the time its counter counted; a count that this
// time cannot settle (it straddles a bound, or the window ran too long) is measured again.
#pragma once

#include <array>
#include <cstdint>

// What a check tells of its counter: only a settled measurement gives pass or fail.
enum class CheckResult : std::uint8_t { fail = 0, pass = 1, busy = 2 };

// A check's window: the length it is meant to last and how it waits that out between loading
// the counter and latching it (the screen's calibrated delay_ms(5), or the clock directly).
struct CheckWindow {
    std::int64_t length_ns;
    void (*wait)();
};

// What one check loads and accepts: the count, and the counts that pass (both excluded) in
// plan_length_ns. On a chained check the counters before this one are loaded with the chain
// divider first.
struct CheckPlan {
    int counter = 0;
    bool chained = false;
    std::uint16_t count = 0;
    std::uint16_t low = 0, high = 0;
};

// How long a check may go on being measured again, on the machine's clock; it is always
// measured at least once.
inline constexpr std::int64_t check_budget_ns = 2'000'000'000;
// Before it is measured again, a check sleeps a random part of this (a scheduler tick at
// 250 Hz), so that its attempts do not stay in step with the tick that disturbed the last one.
inline constexpr std::int64_t retry_spread_ns = 4'000'000;

// One check as it ran: its plan (the bounds as for the window's intended length), the count
// read in its last attempt, the time the counter counted in that attempt, and how many
// attempts it took. The counter counted from the access that completed its count to the access
// that latched it: at least window_min_ns (from the end of the first to the start of the
// second, on the clock read around each) and at most window_max_ns (start of the first to the
// end of the second).
struct CounterCheckReading {
    std::uint16_t loaded = 0;
    std::uint16_t low = 0, high = 0;
    std::uint16_t count = 0;
    CheckResult result = CheckResult::fail;
    bool ran = false;
    bool chained = false;
    std::int64_t length_ns = 0; // the window it was meant to last
    std::int64_t window_min_ns = 0, window_max_ns = 0;
    int attempts = 0;
    // Steps a second the count shows over the middle of the interval (one that wrapped round
    // shows too few); 0 before any attempt.
    double steps_per_second() const;
};

// The plans of the timer test for a window of 4 ms: 60000 to read inside 8000..20000; in the
// chain, counter 1 6000 inside 800..2000 and counter 2 600 inside 80..200.
CheckPlan direct_plan(int counter);
CheckPlan chained_plan(int counter);
// The same check for a window of another length: the bounds move so that they stand for the
// same counting rates as the 4 ms bounds do.
CheckPlan plan_for_length(const CheckPlan& plan, std::int64_t length_ns);
inline constexpr std::int64_t plan_length_ns = 4'000'000;

// The longest a plan's counter can run at the fastest rate its bounds accept before it comes
// round to its loaded count again (4.615 ms for every plan of the timer test): a longer interval
// says nothing of the board, since a healthy counter may have wrapped, so it counts as disturbed.
std::int64_t longest_window_ns(const CheckPlan& plan);

// Judges a count against the plan's bounds scaled to both ends of the interval its counter
// counted in: pass when it is inside them over the whole interval, fail when outside them over
// the whole interval, busy when the interval straddles a bound or is longer than
// longest_window_ns.
CheckResult judge_interval(const CheckPlan& plan, std::uint16_t count, std::int64_t min_ns, std::int64_t max_ns);

// Whether a counter that read first at the start of a window and count at its end did not
// move: no window explains that, however long, up to the time the slowest accepted rate takes
// to bring a healthy counter round to the same count.
bool did_not_move(const CheckPlan& plan, std::uint16_t first, std::uint16_t count, std::int64_t max_ns);

// Measures the plan until an attempt gives pass or fail, for at most check_budget_ns; the
// counters are reset (all loaded with 0) after every attempt. Each attempt also reads its counter
// just after the load: one that did not move fails at once.
CounterCheckReading run_check(const CheckPlan& plan, const CheckWindow& window);

// Sleeps a random part of retry_spread_ns on the machine's clock, before a check is measured again.
void sleep_before_retry();

// The measuring part of the timer test screen: direct checks of counters 0 and 1, then counter 2
// directly when counter 1 passed, or counters 1 and 2 again as a chain when it did not.
struct CounterMeasurement {
    std::array<CounterCheckReading, 3> direct;
    std::array<CounterCheckReading, 3> chained; // entries 1 and 2, when chained_run is set
    bool chained_run = false;
    std::array<CheckResult, 3> results{}; // what the screen shows for each counter
};
CounterMeasurement measure_counters(const CheckWindow& window);
