// The board's connector P2 and what is plugged into it: nothing, a loopback plug, or a small file
// through which other programs see and drive the 24 lines; faults hold, tie or cut lines.
#pragma once

#include "platform/platform.h"
#include "platform/vx420/sim_board_options.h"
#include "platform/vx420/wiring.h"

#include <array>
#include <cstdint>
#include <memory>

namespace platform::vx420 {

class LinesFile; // only a lines-file plug has one

// What the 8255 drives onto P2: per port (A, B, C), the bits that are outputs and their levels.
struct Drive {
    std::array<std::uint8_t, 3> mask{};
    std::array<std::uint8_t, 3> value{};
};

class P2Connector {
public:
    // clock: monotonic time, for how often the lines file's path is looked at.
    P2Connector(const SimBoardOptions& options, Clock& clock);
    ~P2Connector();
    P2Connector(const P2Connector&) = delete;
    P2Connector& operator=(const P2Connector&) = delete;

    // The levels of one port's 8 lines while the 8255 drives what drive says.
    std::uint8_t levels(int port, const Drive& drive);

    // The 8255's outputs on port changed from before to after: a lines file gets their new
    // levels, and lines that became inputs show high in it.
    void drive_changed(int port, const Drive& before, const Drive& after);

private:
    PortBytes own_levels(const Drive& drive, const PortBytes& outside) const;

    Plug plug_;
    std::unique_ptr<LinesFile> lines_; // Plug::lines_file only
    Wiring wiring_;
};

} // namespace platform::vx420
