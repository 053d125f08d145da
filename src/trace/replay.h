// Replays a trace's writes, in order and at their recorded times, against the simulated board,
// and compares every read the recorded board answered with what the simulated one answers.
#pragma once

#include "platform/vx420/sim_board_options.h"
#include "trace/trace_reader.h"

#include <cstdint>
#include <cstdio>
#include <optional>

namespace trace {

struct ReplaySettings {
    platform::vx420::SimBoardOptions board; // its base is taken from the trace unless board_at_given
    bool board_at_given = false;
    std::optional<std::uint16_t> base; // --base: the block the trace's accesses are for
    // Counts agree when at most this many clock steps apart (nullopt: the steps of
    // default_tolerance_us at the board's clock).
    std::optional<std::uint32_t> tolerance;
};

// A trace's time is taken just after its access, to the whole microsecond, and a busy PC may
// take the CPU from the program in between: a healthy board's counts replay a few steps off,
// and a few tens when the recording was disturbed. 100 us leaves room for that while a dead
// or wrongly clocked counter is thousands of steps away after the timer test's 4 ms.
inline constexpr std::uint64_t default_tolerance_us = 100;

struct ReplayResult {
    std::uint64_t accesses = 0;     // replayed, runs counted access by access
    std::uint64_t compared = 0;     // reads compared (a whole count is one read)
    std::uint64_t differing = 0;    // of those, reads that differ
    std::uint64_t not_compared = 0; // reads outside the board's block, refused accesses
};

// Reads the trace to its end, writing one line per stretch of differing reads to out, as
// "12.003 ms  8255 port B read 0xF7, simulated board 0xFF: PB3 (pin 23) 0, simulated 1".
ReplayResult replay(TraceReader& reader, const ReplaySettings& settings, std::FILE* out);

// How many runs may overlap in time: one per port can in a real trace.
inline constexpr std::size_t max_overlapping_runs = 65536;

} // namespace trace
