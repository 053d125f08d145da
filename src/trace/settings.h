// What vx420-trace is asked to do, as a plain record: which command, on which trace, with which
// settings. The command line fills it; the command reads it.
#pragma once

#include "platform/platform.h"
#include "platform/vx420/sim_board_options.h"

#include <cstdint>
#include <optional>
#include <string>

namespace trace {

enum class TraceCommand : std::uint8_t { decode, vcd, replay, svg, summary };
enum class DecodeFormat : std::uint8_t { text, jsonl, json };

// The part of a trace a command looks at. A time is whole microseconds as the trace writes
// them, or (relative) microseconds after the trace's first access.
struct TimeSpec {
    std::int64_t us = 0;
    bool relative = false;
    bool operator==(const TimeSpec&) const = default;
};
enum class Chip : std::uint8_t { any, ppi, pit };
enum class Register : std::uint8_t { any, port_a, port_b, port_c, counter0, counter1, counter2, control };

struct Selection {
    std::optional<TimeSpec> from, to;
    Chip chip = Chip::any;
    Register reg = Register::any;
    bool operator==(const Selection&) const = default;
};

struct TraceSettings {
    TraceCommand command = TraceCommand::decode;
    std::string trace;  // "-": standard input
    std::string output; // vcd, svg: "-" is standard output
    bool base_given = false;
    std::uint16_t base = platform::default_board_address;
    DecodeFormat format = DecodeFormat::text;
    bool strict = false;                    // the first bad line ends the command
    Selection selection;                    // decode, vcd, svg, replay, summary
    bool lines_only = false;                // vcd
    std::string signals;                    // svg: as given, checked by the command
    bool signals_given = false;             // svg
    bool replay = false;                    // summary: replay the trace too
    bool sim = false;                       // replay: simulator options were given after --sim
    platform::vx420::SimBoardOptions board; // replay
    bool board_at_given = false;
    bool tolerance_given = false;
    std::uint32_t tolerance = 0; // replay: clock steps
    bool operator==(const TraceSettings&) const = default;
};

} // namespace trace
