// vx420-io's commands on the board's registers: reading ports and lines, driving them with the
// fewest mode words, and programming and reading the 8254's counters by hand.
#pragma once

#include "io/ppi_state.h"
#include "io/settings.h"
#include "platform/platform.h"

#include <cstdint>
#include <string>
#include <vector>

namespace io {

// The board as the commands reach it: its bus, base address and what is known of its 8255.
struct Board {
    platform::PortBus& bus;
    std::uint16_t base;
    PpiState& state;
};

struct LineValue {
    IoLine line;
    std::uint8_t value; // the byte of a port, 0 or 1 for a line
};

// Each port once, in the order first named; reading changes no direction.
std::vector<LineValue> get_lines(Board& board, const std::vector<IoLine>& lines);

struct SetResult {
    bool mode_changed = false;
    std::uint8_t mode = 0;               // the mode word in force afterwards
    std::vector<LineValue> restored;     // outputs written again after a new mode word
    std::vector<LineValue> written;      // the command's assignments, in order
    std::vector<std::string> mismatches; // --verify: "A read 0x00 from its output latch, not 0x55"
    std::vector<std::string> unchecked;  // lines the plug could not show: "A.0 (B.0 is an output)"
};

// Makes every group a line is set in an output (and --dir's groups as it says): a new mode word
// only when the directions change, after which the outputs it cleared get their values again.
// Single lines of port C are set with the bit set/reset word, those of A and B from the latch.
// --verify reads each output latch back; with through_plug (a loopback plug on P2: A to B, C low
// to C high) also each driven line's partner, which must follow it.
SetResult set_lines(Board& board, const IoCommand& command, bool through_plug = false);

// A bus where no board answers: ports A to C read 0xFF, and counter 0's read-back gives status
// and count 0xFF twice running (a counting board's count moves in the few microseconds between).
bool bus_is_empty(Board& board);
// What is told with the readings of such a bus: "no board answers at 768?: ...", with the hint
// about S1 and --base that vx420-selftest gives.
std::string no_board_warning(std::uint16_t base);

struct CounterReading {
    int counter = 0;
    std::uint8_t status = 0;
    std::uint16_t raw = 0;   // the bytes read, as the counter gave them
    std::uint32_t count = 0; // raw as a number (decimal digits in BCD)
};

// Control word, then the count's low and high bytes (decimal digits with --bcd); with --verify
// the read-back status must show the mode, access and BCD flag written.
struct CounterLoadResult {
    int counter = 0;
    std::uint8_t control = 0;
    std::vector<std::string> mismatches;
};
CounterLoadResult load_counter(Board& board, const IoCommand& command);

// Read-back of count and status together, so the count is read in the counter's own access mode
// and number base.
CounterReading read_counter(Board& board, int counter);
// Read-back of the status alone.
std::uint8_t read_counter_status(Board& board, int counter);

} // namespace io
