// The simulated VX420 as a device on the simulated PC's I/O bus: switch S1 sets its 16
// addresses, an 8255 at offsets 0-3, an 8254 at 8-11 counting a clock the board is handed.
#pragma once

#include "platform/options.h"
#include "platform/platform.h"
#include "platform/vx420/connector.h"
#include "platform/vx420/pit8254.h"
#include "platform/vx420/ppi8255.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace platform::vx420 {

// Monotonic time for the board's counter clock; only differences between calls matter.
using BoardClock = std::function<std::chrono::nanoseconds()>;
BoardClock steady_board_clock(); // std::chrono::steady_clock

inline constexpr std::uint16_t board_span = 16;

// Attach it to the bus for base()..last(). Accesses outside its block read 0xFF and are dropped,
// so it may also be attached for a wider range. Offsets 4-7 and 12-15 repeat 0-3 and 8-11
// (address line A2 is not decoded). Used from one thread: the PC's main flow.
class Vx420Board final : public PortBus {
public:
    // options.present is not looked at: with --no-board, main builds no board at all.
    Vx420Board(const SimBoardOptions& options, BoardClock clock);

    std::uint8_t in(std::uint16_t port) override;
    void out(std::uint16_t port, std::uint8_t value) override;

    std::uint16_t base() const { return base_; }
    std::uint16_t last() const { return static_cast<std::uint16_t>(base_ + board_span - 1); }

    // Whole clock ticks since the board was built, as the counters have seen them so far.
    std::uint64_t ticks() const { return ticks_; }

private:
    bool mine(std::uint16_t port) const { return (port & 0xFFF0) == base_; }
    void catch_up(); // runs the 8254 up to the clock's present time

    std::uint16_t base_;
    std::uint32_t clock_hz_;
    BoardClock clock_;
    std::chrono::nanoseconds origin_;
    std::uint64_t ticks_ = 0;
    Connector p2_;
    Ppi8255 ppi_;
    Pit8254 pit_;
};

} // namespace platform::vx420
