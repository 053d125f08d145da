// The host's steady clock as the machine's clock: what every executable's main installs.
#pragma once

#include "platform/platform.h"

#include <chrono>
#include <cstdint>

namespace platform::host {

// Counts from its construction, so that the machine's zero is the program's start; build it
// first in main. Thread-safe: it only reads the host's monotonic clock and sleeps on it.
class SteadyClock final : public Clock {
public:
    SteadyClock() : zero_(std::chrono::steady_clock::now()) {}
    std::int64_t now_ns() override;
    void sleep_until(std::int64_t ns) override; // a sleep of the calling thread
    void wait_until_ns(std::int64_t t_ns) override;

private:
    std::chrono::steady_clock::time_point zero_;
};

} // namespace platform::host
