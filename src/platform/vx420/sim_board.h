// The simulated VX420 as a device on the simulated PC's I/O bus: switch S1 sets its 16
// addresses, an 8255 at offsets 0-3, an 8254 at 8-11 counting its own clock on the machine's.
#pragma once

#include "platform/pit8254/timed_pit.h"
#include "platform/platform.h"
#include "platform/vx420/p2_connector.h"
#include "platform/vx420/ppi8255.h"
#include "platform/vx420/sim_board_options.h"

#include <cstdint>

namespace platform::vx420 {

inline constexpr std::uint16_t board_span = 16;

// Attach it to the bus for base()..last(). Accesses outside its block read 0xFF and are dropped,
// so it may also be attached for a wider range. Offsets 4-7 and 12-15 repeat 0-3 and 8-11
// (address line A2 is not decoded). Used from one thread: the PC's main flow.
class SimBoard final : public PortBus {
public:
    // options.present is not looked at: with --no-board, main builds no board at all.
    // The counters run at options.clock_hz on the machine's clock.
    SimBoard(const SimBoardOptions& options, Clock& clock);

    std::uint8_t in(std::uint16_t port) override;
    void out(std::uint16_t port, std::uint8_t value) override;

    std::uint16_t base() const { return base_; }
    std::uint16_t last() const { return static_cast<std::uint16_t>(base_ + board_span - 1); }

    // Whole clock ticks since the board was built, as the counters have seen them so far.
    std::uint64_t ticks() const { return pit_.ticks(); }

    // What the 8255 drives onto P2 now: which lines are outputs and their levels.
    Drive drive() const { return ppi_.drive(); }

private:
    bool mine(std::uint16_t port) const { return (port & 0xFFF0) == base_; }

    std::uint16_t base_;
    P2Connector p2_;
    Ppi8255 ppi_;
    pit8254::TimedPit pit_;
};

} // namespace platform::vx420
