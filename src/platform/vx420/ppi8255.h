// The VX420's 8255 peripheral interface: ports A, B and C on P2 and the control register, in
// mode 0 (basic input/output), the only mode the board's lines are wired for.
#pragma once

#include "platform/vx420/p2_connector.h"

#include <array>
#include <cstdint>

namespace platform::vx420 {

class Ppi8255 {
public:
    explicit Ppi8255(P2Connector& p2) : p2_(p2) {}

    // Registers: 0 to 2 ports A to C, 3 the control register (writes only).
    std::uint8_t read(int reg);
    void write(int reg, std::uint8_t value);

    // What the outputs drive onto P2.
    Drive drive() const;

private:
    void changed(const Drive& before);

    P2Connector& p2_;
    std::uint8_t control_ = 0x9B;         // after reset every port is an input
    std::array<std::uint8_t, 3> latch_{}; // the output latches, cleared by every mode-set word
};

} // namespace platform::vx420
