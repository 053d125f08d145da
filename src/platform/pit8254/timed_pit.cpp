// Turns the machine's clock into whole input clocks of an 8254, without drift.
#include "platform/pit8254/timed_pit.h"

namespace platform {

TimedPit::TimedPit(Clock& clock, std::uint32_t input_hz) : clock_(clock), hz_(input_hz), origin_ns_(clock.now_ns()) {}

void TimedPit::catch_up()
{
    // The tick count is derived from the total time since the start every time, never summed
    // from rounded steps, so the counters keep exact pace with the clock.
    const std::int64_t elapsed = clock_.now_ns() - origin_ns_;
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
    catch_up();
    return pit_.read(reg);
}

void TimedPit::write(int reg, std::uint8_t value)
{
    catch_up();
    pit_.write(reg, value);
}

} // namespace platform
