// The board's own names for its lines, as vx420-io reads and shows them: ports "A" to "C",
// lines "A.3" or "PA3", the halves of C "Cl" and "Ch", and P2's pins "pin23".
#pragma once

#include "io/settings.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace io {

// The one reader of a line's name, in any of its forms (letters in either case); false for
// anything else. line.written keeps text as given.
bool parse_io_line(std::string_view text, IoLine& line);

// Line bit (0 to 7) of port (0 to 2).
IoLine single_line(int port, int bit);

// The canonical name, as JSON keys and messages use it: "A", "B.3", "Cl", "Ch".
std::string io_line_name(const IoLine& line);
// The name as the user wrote it, or the canonical one.
std::string shown_name(const IoLine& line);

// The lines of its port that line covers, one bit each, and the value's lowest line.
std::uint8_t line_mask(const IoLine& line);
int line_shift(const IoLine& line);
// The largest value line takes: 1 for a line, 15 for a half of C, 255 for a port.
unsigned line_max(const IoLine& line);

// The connector signal of one line ("PA3") and the P2 pin that carries it.
std::string signal_name(int port, int bit);
int p2_pin(int port, int bit);

} // namespace io
