// Nanoseconds of the host's monotonic clock since the machine started, and sleeps and waits on it.
#include "platform/host/steady_clock.h"

#include <ctime>
#include <thread>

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

void SteadyClock::sleep_until(std::int64_t ns) { std::this_thread::sleep_until(zero_ + std::chrono::nanoseconds(ns)); }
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
