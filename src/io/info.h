// info: what is known of each line of the board, as gpioinfo shows a chip's: its port, P2 pin
// and signal name, direction and last written value, and where that knowledge comes from.
#pragma once

#include "io/ppi_state.h"
#include "io/settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace io {

struct LineInfo {
    IoLine line;                       // always one line
    std::string signal;                // "PA3"
    int pin = 0;                       // on P2
    std::optional<bool> output;        // empty: the direction is not known
    std::optional<std::uint8_t> value; // an output's last written level
};

struct BoardInfo {
    std::uint16_t base = 0;
    bool simulated = false;
    std::string source;               // where the directions come from: "board", "state file"; "" none
    std::string state_path;           // real ports: the state file
    std::string lock_path;            // real ports: the lock this run holds
    long pid = 0;                     // the holder of the lock: this process
    std::string program = "vx420-io"; // the name it holds the lock by
    std::vector<LineInfo> lines;
};

// The lines named (each line of a port or half named; every line when none is), in order and
// each once, with the directions and latches of state when it is known.
std::vector<LineInfo> line_info(const std::vector<IoLine>& named, const std::optional<PpiState>& state);

} // namespace io
