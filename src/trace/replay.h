// Replays a trace's writes, in order and at their recorded times, against the simulated board,
// and compares every read the recorded board answered with what the simulated one answers.
#pragma once

#include "platform/vx420/sim_board_options.h"
#include "trace/decoder.h"
#include "trace/trace_reader.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace trace {

struct ReplaySettings {
    platform::vx420::SimBoardOptions board; // its base is taken from the trace unless board_at_given
    bool board_at_given = false;
    std::optional<std::uint16_t> base; // --base: the block the trace's accesses are for
    // Counts agree when at most this many clock steps apart (nullopt: the steps of
    // default_tolerance_us at the board's clock).
    std::optional<std::uint32_t> tolerance;
    bool jsonl = false; // one JSON object a difference and a summary object, not words
    // Which reads are judged (nullptr: all); the rest are replayed all the same.
    std::function<bool(const Event&)> judged;
    // Called with every trace line as it is read, for a summary made in the same pass.
    std::function<void(const Access&)> each_line;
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
    bool stopped = false;           // time went back in the trace: nothing after it was judged
    std::string first_difference;   // the first line written, in words
};

// Reads the trace to its end, writing one line per stretch of differing reads to out, as
// "12.003 ms  8255 port B read 0xF7, simulated board 0xFF: PB3 (pin 23) 0, simulated 1".
ReplayResult replay(TraceReader& reader, const ReplaySettings& settings, std::FILE* out);

// How many runs may overlap in time: one per port can in a real trace.
inline constexpr std::size_t max_overlapping_runs = 65536;

// A longer run is replayed as this many accesses spread evenly over its time, each standing
// for its share of the run: an 8255 answers every access of a run alike (nothing else reached
// it meanwhile), and a counter read this often shows what it did. So a replay's time grows
// with the trace's size, never with the counts its lines claim.
inline constexpr std::uint64_t replayed_per_run = 64;

} // namespace trace
