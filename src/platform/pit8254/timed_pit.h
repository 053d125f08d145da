// An 8254 whose input clock runs at a fixed rate on the machine's clock: before every access it
// runs the counters up to the present, in whole input clocks counted from its start.
#pragma once

#include "platform/pit8254/pit8254.h"
#include "platform/platform.h"

#include <cstdint>

namespace platform {

class TimedPit {
public:
    // The input clock's first tick comes one period after the clock's present time.
    TimedPit(Clock& clock, std::uint32_t input_hz);

    std::uint8_t read(int reg);
    void write(int reg, std::uint8_t value);

    // Runs the counters up to the clock's present time.
    void catch_up();

    // Input clocks since the start, as the counters have seen them so far.
    std::uint64_t ticks() const { return ticks_; }
    // The clock's time (nanoseconds) at which input clock n since the start has happened.
    std::int64_t time_of_tick(std::uint64_t n) const;
    std::int64_t now_ns() { return clock_.now_ns(); }
    std::uint32_t input_hz() const { return hz_; }

    Pit8254& chip() { return pit_; }
    const Pit8254& chip() const { return pit_; }

private:
    Clock& clock_;
    std::uint32_t hz_;
    std::int64_t origin_ns_;
    std::uint64_t ticks_ = 0;
    Pit8254 pit_;
};

} // namespace platform
