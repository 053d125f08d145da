// How the simulated VX420 is set up: its switch, jumper and clock, what is plugged into P2 and
// which faults it has. The simulator's command line fills it in; the simulated board reads it.
#pragma once

#include "platform/platform.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::vx420 {

// What is plugged into the board's connector P2.
enum class Plug : std::uint8_t {
    none,       // nothing: input lines float high
    loopback,   // port A wired to port B, the two halves of port C to each other
    lines_file, // the 24 lines shared with other programs through a 3-byte file
};

// A connector line held at one level whatever drives it: port 0 to 2 (A to C), bit 0 to 7.
struct StuckLine {
    std::uint8_t port;
    std::uint8_t bit;
    bool high;
    bool operator==(const StuckLine&) const = default;
};

// A connector line: port 0 to 2 (A to C), bit 0 to 7.
struct LineName {
    std::uint8_t port;
    std::uint8_t bit;
    bool operator==(const LineName&) const = default;
};

// Two connector lines tied together: wherever either is low, both are.
struct ShortedLines {
    LineName first;
    LineName second;
    bool operator==(const ShortedLines&) const = default;
};

inline constexpr std::uint32_t default_counter_clock_hz = 11'500'000;
inline constexpr std::uint32_t max_counter_clock_hz = 1'000'000'000;

// The simulated VX420 as it sits in the simulated PC.
struct SimBoardOptions {
    bool present = true;                        // false: --no-board
    std::uint16_t base = default_board_address; // the S1 setting
    bool chained = false;                       // the jumper chaining counter 1 to 0 and 2 to 1
    std::uint32_t clock_hz = default_counter_clock_hz;
    Plug plug = Plug::none;
    std::string lines_path;              // Plug::lines_file only
    std::array<bool, 3> dead_counters{}; // a dead counter never counts
    std::vector<StuckLine> stuck;        // later entries for the same line win
    std::vector<ShortedLines> shorts;    // --short X.n=Y.m
    std::vector<LineName> open;          // --open X.n: the plug's wire to the line is cut
    bool operator==(const SimBoardOptions&) const = default;
};

} // namespace platform::vx420
