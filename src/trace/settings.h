// What vx420-trace is asked to do, as a plain record: which command, on which trace, with which
// settings. The command line fills it; the command reads it.
#pragma once

#include "platform/platform.h"
#include "platform/vx420/sim_board_options.h"

#include <cstdint>
#include <string>

namespace trace {

enum class TraceCommand : std::uint8_t { decode, vcd, replay, svg };
enum class DecodeFormat : std::uint8_t { text, jsonl };

struct TraceSettings {
    TraceCommand command = TraceCommand::decode;
    std::string trace;  // "-": standard input
    std::string output; // vcd, svg: "-" is standard output
    bool base_given = false;
    std::uint16_t base = platform::default_board_address;
    DecodeFormat format = DecodeFormat::text;
    bool lines_only = false;                // vcd
    std::string signals;                    // svg: as given, checked by the command
    bool sim = false;                       // replay: simulator options were given after --sim
    platform::vx420::SimBoardOptions board; // replay
    bool board_at_given = false;
    bool tolerance_given = false;
    std::uint32_t tolerance = 0; // replay: clock steps
    bool operator==(const TraceSettings&) const = default;
};

} // namespace trace
