// Nanoseconds of the host's monotonic clock since the machine started, and sleeps and waits on it.
#include "platform/host/steady_clock.h"

#include <ctime>

namespace platform::host {

namespace {

// A wait this close to its end is spun on the clock: a sleep in the kernel oversleeps by tens
// of microseconds (timer slack and wake-up), far longer than a bus access lasts.
constexpr std::int64_t spin_below_ns = 20'000;

} // namespace

std::int64_t SteadyClock::now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - zero_).count();
}

// One sleep to that time on CLOCK_MONOTONIC (the steady clock's): a signal ends it early, so a
// program asked to stop does not first sleep out the rest.
void SteadyClock::sleep_until(std::int64_t ns)
{
    const std::int64_t at = std::chrono::duration_cast<std::chrono::nanoseconds>(zero_.time_since_epoch()).count() + ns;
    if (at <= 0) return;
    const timespec when{static_cast<time_t>(at / 1'000'000'000), static_cast<long>(at % 1'000'000'000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr);
}

void SteadyClock::wait_until_ns(std::int64_t t_ns)
{
    for (;;) {
        const std::int64_t left = t_ns - now_ns();
        if (left <= 0) return;
        if (left < spin_below_ns) continue;
        // Sleep to a little short of the end, then spin; an interrupted sleep goes round again.
        const std::int64_t sleep = left - spin_below_ns / 2;
        const timespec span{static_cast<time_t>(sleep / 1'000'000'000), static_cast<long>(sleep % 1'000'000'000)};
        clock_nanosleep(CLOCK_MONOTONIC, 0, &span, nullptr);
    }
}

} // namespace platform::host
