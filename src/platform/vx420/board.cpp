// Address decoding of the simulated VX420 and the clock that drives its counters.
#include "platform/vx420/board.h"

namespace platform::vx420 {

BoardClock steady_board_clock()
{
    return [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
    };
}

Vx420Board::Vx420Board(const SimBoardOptions& options, BoardClock clock)
    : base_(static_cast<std::uint16_t>(options.base & 0xFFF0)),
      clock_hz_(options.clock_hz == 0 ? default_counter_clock_hz : options.clock_hz),
      clock_(clock ? std::move(clock) : steady_board_clock()), origin_(clock_()), p2_(options, clock_), ppi_(p2_)
{
    pit_.set_chained(options.chained);
    for (int n = 0; n < 3; ++n) pit_.set_dead(n, options.dead_counters[static_cast<std::size_t>(n)]);
}

void Vx420Board::catch_up()
{
    // The tick count is derived from the total time since the start every time, never summed
    // from rounded steps, so the counters keep exact pace with the clock.
    const auto elapsed = clock_() - origin_;
    if (elapsed.count() <= 0) return;
    const auto total = static_cast<std::uint64_t>(static_cast<unsigned __int128>(elapsed.count()) * clock_hz_ /
                                                  1'000'000'000u);
    if (total <= ticks_) return;
    pit_.advance(total - ticks_);
    ticks_ = total;
}

std::uint8_t Vx420Board::in(std::uint16_t port)
{
    if (!mine(port)) return 0xFF;
    const int offset = port & 0x0F;
    if (offset & 0x08) {
        catch_up();
        return pit_.read(offset & 3);
    }
    return ppi_.read(offset & 3);
}

void Vx420Board::out(std::uint16_t port, std::uint8_t value)
{
    if (!mine(port)) return;
    const int offset = port & 0x0F;
    if (offset & 0x08) {
        catch_up();
        pit_.write(offset & 3, value);
    } else {
        ppi_.write(offset & 3, value);
    }
}

} // namespace platform::vx420
