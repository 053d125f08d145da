// The 8254's counter checks, shared by the timer test screen and vx420-selftest: a counter is
// loaded, left to run for a window, latched and read, and the count judged against its bounds.
// Each check measures its window on the machine's clock; a window the process did not have the
// CPU for is no measurement of the board, and the check is run again.
#pragma once

#include <array>
#include <cstdint>

// What a check tells of its counter: only a clean window gives pass or fail.
enum class CheckResult : std::uint8_t { fail = 0, pass = 1, busy = 2 };

// A check's window: the length it is meant to last and how it waits that out between loading
// the counter and latching it (the screen's calibrated delay_ms(5), or the clock directly).
struct CheckWindow {
    std::int64_t length_ns;
    void (*wait)();
};

// What one check loads and accepts: the count, and the counts that pass (both excluded). On a
// chained check the counters before this one are loaded with the chain divider first.
struct CheckPlan {
    int counter = 0;
    bool chained = false;
    std::uint16_t count = 0;
    std::uint16_t low = 0, high = 0;
};

inline constexpr int check_attempts = 10;             // a check is run at most this often
inline constexpr int window_tolerance_per_mille = 20; // a window within 2 % of its length is clean

// One check as it ran: its plan, the count read in its last attempt, the window that attempt
// measured (from just before the count was written to just after the latch) and how many
// attempts it took.
struct CounterCheckReading {
    std::uint16_t loaded = 0;
    std::uint16_t low = 0, high = 0;
    std::uint16_t count = 0;
    CheckResult result = CheckResult::fail;
    bool ran = false;
    bool chained = false;
    std::int64_t length_ns = 0; // the window it was meant to last
    std::int64_t window_ns = 0; // the window its last attempt lasted
    int attempts = 0;
};

// The plans of the timer test for a window of 4 ms: 60000 to read inside 8000..20000; in the
// chain, counter 1 6000 inside 800..2000 and counter 2 600 inside 80..200.
CheckPlan direct_plan(int counter);
CheckPlan chained_plan(int counter);
// The same check for a window of another length: the bounds move so that they stand for the
// same counting rates as the 4 ms bounds do.
CheckPlan plan_for_length(const CheckPlan& plan, std::int64_t length_ns);
inline constexpr std::int64_t plan_length_ns = 4'000'000;

// Whether window_ns lies within the tolerance of length_ns.
bool clean_window(std::int64_t window_ns, std::int64_t length_ns);

// Runs the plan until a window is clean, at most check_attempts times; the counters are reset
// (all loaded with 0) after every attempt.
CounterCheckReading run_check(const CheckPlan& plan, const CheckWindow& window);

// The measuring part of the timer test screen: direct checks of counters 0 and 1, then counter 2
// directly when counter 1 passed, or counters 1 and 2 again as a chain when it did not.
struct CounterMeasurement {
    std::array<CounterCheckReading, 3> direct;
    std::array<CounterCheckReading, 3> chained; // entries 1 and 2, when chained_run is set
    bool chained_run = false;
    std::array<CheckResult, 3> results{}; // what the screen shows for each counter
};
CounterMeasurement measure_counters(const CheckWindow& window);
