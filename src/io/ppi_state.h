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
    // False when what the 8255 holds is not known (no state could be trusted): the ports are
    // taken as inputs, and the next set writes its mode word whatever it is.
    bool known = true;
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

// The state file of a board, in the lock's folder (platform::ioports::LockFolder: the folder
// already judged, open as folder_fd; folder is its path, for messages).
struct StateFile {
    int folder_fd = -1;
    std::string folder;
    std::string name; // "vx420-768.state"
    std::string path() const { return folder + "/" + name; }
};

// What the state file says. A missing file is the power-on state. A file that cannot be trusted
// (not one this program's user alone could have written, a link, not a regular file, too long,
// not a state, or left pending by a program that ended while it wrote the board) gives a state
// not known, and problem is one line for the user naming the file and why.
struct LoadedState {
    PpiState state;
    std::string problem;
};
LoadedState load_state(const StateFile& file);

// Marks the state pending, before a command writes to the 8255: until save_state settles it, a
// program that finds it knows the board may be anywhere. False with *err set.
bool mark_state_pending(const StateFile& file, std::string* err);
// Writes the state, settled, under a temporary name in the folder and renames it over the file;
// false with *err set ("cannot write /run/vx420/vx420-768.state: No space left on device").
bool save_state(const StateFile& file, const PpiState& state, std::string* err);

} // namespace io
