// Nanoseconds of the host's monotonic clock since the machine started, and sleeps on it.
#include "platform/host/steady_clock.h"

#include <thread>

namespace platform::host {

std::int64_t SteadyClock::now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - zero_).count();
}

void SteadyClock::sleep_until(std::int64_t ns) { std::this_thread::sleep_until(zero_ + std::chrono::nanoseconds(ns)); }

} // namespace platform::host
