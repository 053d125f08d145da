// An 8254 whose input clock runs at a fixed rate on the machine's clock: before every access it
// runs the counters up to the time of the access, in whole input clocks counted from its start.
// An access takes the time one takes on the ISA bus: one that comes sooner than that after the
// access before it happens when that one ends, so a latch or read right after a write sees what
// the chip shows a microsecond later, however fast the host makes the accesses. The host waits
// on the clock until its access has ended, as a processor stalls on the bus.
#pragma once

#include "platform/pit8254/pit8254.h"
#include "platform/platform.h"

#include <cstdint>

namespace platform::pit8254 {

// The time one I/O access takes on the ISA bus.
inline constexpr std::int64_t isa_access_ns = 1000;
// How many accesses issued at once the bus queues before it lets later ones crowd together (on
// a clock that does not wait, such as a test's that stands still).
inline constexpr std::int64_t bus_queue_limit = 32;

class TimedPit {
public:
    // The input clock's first tick comes one period after the clock's present time.
    TimedPit(Clock& clock, std::uint32_t input_hz, std::int64_t access_ns = isa_access_ns);

    std::uint8_t read(int reg);
    void write(int reg, std::uint8_t value);

    // Takes the bus for one access (of this chip or of another on the same card): reads the
    // clock once and gives the time the access happens at, never before the last one's end,
    // and returns when the clock has reached the access's end.
    std::int64_t bus_access();

    // Input clocks since the start, as the counters have seen them so far.
    std::uint64_t ticks() const { return ticks_; }
    // The clock's time (nanoseconds) at which input clock n since the start has happened.
    std::int64_t time_of_tick(std::uint64_t n) const;
    std::int64_t now_ns() { return clock_.now_ns(); }
    std::uint32_t input_hz() const { return hz_; }

    Pit8254& chip() { return pit_; }
    const Pit8254& chip() const { return pit_; }

private:
    void catch_up(std::int64_t at_ns);

    Clock& clock_;
    std::uint32_t hz_;
    std::int64_t access_ns_;
    std::int64_t origin_ns_;
    std::int64_t bus_free_ns_;
    std::uint64_t ticks_ = 0;
    Pit8254 pit_;
};

} // namespace platform::pit8254
