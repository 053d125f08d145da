// What vx420-io knows of the 8255, whose control register cannot be read back: the mode word
// and output latches it last wrote, kept across runs in a small file beside the board's lock.
#pragma once

#include "io/settings.h"

#include <array>
#include <cstdint>
#include <string>

namespace io {

// Power-on state: every port an input, the latches cleared.
struct PpiState {
    std::uint8_t mode = 0x9B;
    std::array<std::uint8_t, 3> latch{};
    bool operator==(const PpiState&) const = default;
};

// The directions of A, B, C low and C high in a mode-0 mode word, and back.
Directions directions_of(std::uint8_t mode);
std::uint8_t mode_word(const Directions& dirs); // a group left at keep is an input

// The lines of port (A to C: 0 to 2) that mode makes outputs, one bit each.
std::uint8_t output_mask(std::uint8_t mode, int port);

// "mode 0x9b: A in, B in, C in" or with the halves of C apart: "C low out, C high in".
std::string describe_mode(std::uint8_t mode);

// The state file next to a lock file: "vx420-768.lock" gives "vx420-768.state".
std::string state_path_for(const std::string& lock_path);

// Reads the state a file holds; a missing or unreadable file, or one whose text is not a state,
// gives the power-on state (the text is trusted with nothing).
PpiState load_state(const std::string& path);
// Writes it to a temporary name beside path and renames it over path; false with *err set.
bool save_state(const std::string& path, const PpiState& state, std::string* err);

} // namespace io
