// What vx420-io is asked to do, as plain records: where the board is, how results are written,
// and the commands to run on it in order. The command line fills them; the commands read them.
#pragma once

#include "platform/platform.h"
#include "platform/vx420/sim_board_options.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace io {

enum class IoFormat : std::uint8_t { text, json, jsonl };

// A port (A, B, C: 0 to 2), one of its lines (bit 0 to 7), or a half of port C.
struct IoLine {
    std::uint8_t port = 0;
    std::int8_t bit = -1;  // -1: several lines, the whole port or (half) a half of C
    std::int8_t half = -1; // port C with bit -1: 0 for C.0-3 (Cl), 1 for C.4-7 (Ch); -1 none
    std::string written;   // the name as the user gave it ("PA3", "pin23"); empty: canonical
    bool operator==(const IoLine&) const = default;
};

struct IoAssign {
    IoLine line;
    std::uint8_t value = 0; // the byte, a half's 0 to 15, or 0 / 1 for a line
    bool operator==(const IoAssign&) const = default;
};

// The 8255's four direction groups in mode 0, as --dir names them: A, B, Cl (C.0-3), Ch (C.4-7).
enum class Direction : std::int8_t { keep = -1, out = 0, in = 1 };
using Directions = std::array<Direction, 4>;

struct IoCommand {
    enum class Kind : std::uint8_t { get, set, watch, info, counter_load, counter_read, counter_status };
    enum class Edge : std::uint8_t { both, rising, falling };
    Kind kind = Kind::get;
    std::vector<IoLine> lines;                                                           // get, watch
    std::vector<IoAssign> assigns;                                                       // set
    Directions dirs{Direction::keep, Direction::keep, Direction::keep, Direction::keep}; // set --dir
    bool verify = false;                                                                 // set, counter_load
    std::uint64_t count = 0;      // watch: events before it ends, 0 for no limit
    std::int64_t timeout_ns = 0;  // watch: 0 for none
    std::int64_t interval_ns = 0; // watch: time between polls, 0 for as fast as possible
    Edge edge = Edge::both;       // watch: which changes are events
    int counter = 0;              // counter_*
    int mode = 0;                 // counter_load: 0 to 5
    std::uint32_t load = 0;       // counter_load: 0 to 65535 (0 to 9999 with bcd), 0 the largest
    bool bcd = false;
    bool operator==(const IoCommand&) const = default;
};

struct IoSettings {
    bool sim = false;                       // the simulated board; else this PC's real ports
    platform::vx420::SimBoardOptions board; // sim only
    bool assume_unclaimed = false;          // real ports only
    std::string trace;                      // empty: no register trace
    std::uint16_t base = platform::default_board_address;
    IoFormat format = IoFormat::text;
    bool plug_loopback = false;      // a loopback plug is on P2: set --verify reads through it
    bool require_board = false;      // a bus where no board answers is an error, not a warning
    std::vector<IoCommand> commands; // at least one
    bool operator==(const IoSettings&) const = default;
};

} // namespace io
