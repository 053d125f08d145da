// Which of P2's 24 lines are one piece of wire: the loopback plug's pairs, lines shorted to each
// other, plug wires cut open, and lines held at a level; gives each line's level from its drivers.
#pragma once

#include "platform/vx420/sim_board_options.h"

#include <array>
#include <cstdint>

namespace platform::vx420 {

// Per port (A, B, C) one bit per line.
using PortBytes = std::array<std::uint8_t, 3>;

class Wiring {
public:
    explicit Wiring(const SimBoardOptions& options);

    // The level of each of port's lines, given what each line brings to its wire on its own
    // (its driver's level, or what lies outside the board when it is not driven; 1 when nothing
    // does). Every line on a wire reads the wire's level: low wins, and a stuck line is the wire
    // itself, so all lines on its wire read its level.
    std::uint8_t levels(int port, const PortBytes& own) const;

    // Lines whose plug wire is cut: nothing outside reaches them, nor they it.
    const PortBytes& open() const { return open_; }

private:
    std::array<PortBytes, 24> wire_{}; // for each line, every line on its wire
    PortBytes stuck_mask_{};           // lines on a wire that is held at a level
    PortBytes stuck_level_{};
    PortBytes open_{};
};

} // namespace platform::vx420
