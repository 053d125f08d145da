// Turns the machine's clock into whole input clocks of an 8254, without drift, with each access
// taking its time on the bus.
#include "platform/pit8254/timed_pit.h"

#include <algorithm>

namespace platform::pit8254 {

TimedPit::TimedPit(Clock& clock, std::uint32_t input_hz, std::int64_t access_ns)
        : clock_(clock), hz_(input_hz), access_ns_(access_ns), origin_ns_(clock.now_ns()), bus_free_ns_(origin_ns_)
{}

std::int64_t TimedPit::bus_access()
{
    // Back-to-back accesses queue behind each other; an access after a pause happens at once.
    // A host that polls faster than the bus could carry would run the chip ahead of the clock
    // without end: the queue holds at most bus_queue_limit accesses, so the chip's time stays
    // within that of the clock and a delay measured on the clock is one on the chip too.
    const std::int64_t now = clock_.now_ns();
    const std::int64_t at = std::clamp(bus_free_ns_, now, now + bus_queue_limit * access_ns_);
    bus_free_ns_ = at + access_ns_;
    // The host stalls until its access has ended, as a CPU does on the ISA bus: whatever it
    // reads on its clock after the access, the chip has seen that access already, and no
    // access runs over into a window the host measures after it.
    clock_.wait_until_ns(bus_free_ns_);
    return at;
}

void TimedPit::catch_up(std::int64_t at_ns)
{
    // The tick count is derived from the total time since the start every time, never summed
    // from rounded steps, so the counters keep exact pace with the clock.
    const std::int64_t elapsed = at_ns - origin_ns_;
    if (elapsed <= 0) return;
    const auto total = static_cast<std::uint64_t>(static_cast<unsigned __int128>(elapsed) * hz_ / 1'000'000'000u);
    if (total <= ticks_) return;
    pit_.advance(total - ticks_);
    ticks_ = total;
}

std::int64_t TimedPit::time_of_tick(std::uint64_t n) const
{
    // The first nanosecond whose tick count (rounded down, as catch_up counts) reaches n.
    const auto ns = (static_cast<unsigned __int128>(n) * 1'000'000'000u + hz_ - 1) / hz_;
    return origin_ns_ + static_cast<std::int64_t>(ns);
}

std::uint8_t TimedPit::read(int reg)
{
    catch_up(bus_access());
    return pit_.read(reg);
}

void TimedPit::write(int reg, std::uint8_t value)
{
    catch_up(bus_access());
    pit_.write(reg, value);
}

} // namespace platform::pit8254
