// Address decoding of the simulated VX420.
#include "platform/vx420/sim_board.h"

#include "platform/pit8254/pit8254.h"

#include <array>
#include <cstddef>

namespace platform::vx420 {

SimBoard::SimBoard(const SimBoardOptions& options, Clock& clock)
        : base_(static_cast<std::uint16_t>(options.base & 0xFFF0)), p2_(options, clock), ppi_(p2_),
          pit_(clock, options.clock_hz == 0 ? default_counter_clock_hz : options.clock_hz)
{
    pit_.chip().set_chained(options.chained);
    for (int n = 0; n < 3; ++n) pit_.chip().set_dead(n, options.dead_counters[static_cast<std::size_t>(n)]);
}

std::uint8_t SimBoard::in(std::uint16_t port)
{
    if (!mine(port)) return 0xFF;
    const int offset = port & 0x0F;
    if (offset & 0x08) return pit_.read(offset & 3);
    pit_.bus_access(); // the card's bus cycle, as the counters see it
    return ppi_.read(offset & 3);
}

void SimBoard::out(std::uint16_t port, std::uint8_t value)
{
    if (!mine(port)) return;
    const int offset = port & 0x0F;
    if (offset & 0x08) {
        pit_.write(offset & 3, value);
    } else {
        pit_.bus_access();
        ppi_.write(offset & 3, value);
    }
}

} // namespace platform::vx420
