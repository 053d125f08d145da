// What a trace holds at a glance: its duration, the accesses to each register by direction,
// each counter's control words, loads and reads, what each connector line did, and for a
// replay its first difference. As text or as one JSON object.
#pragma once

#include "trace/decoder.h"
#include "trace/selection.h"
#include "trace/time_order.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace trace {

struct SummaryValues {
    std::uint64_t count = 0;
    std::uint32_t first = 0, last = 0;
    bool first_bcd = false, last_bcd = false;
};

struct CounterSummary {
    std::uint64_t control_words = 0;
    std::uint8_t first_word = 0, last_word = 0;
    SummaryValues loads, reads;
};

struct LineSummary {
    bool driven = false, read = false, low = false, high = false;
};

struct ReplayOutcome {
    std::uint64_t compared = 0, differing = 0, not_compared = 0;
    bool stopped = false;         // time went back: the rest was not judged
    std::string first_difference; // as replay prints it; empty when every read agreed
};

struct TraceSummary {
    std::uint64_t accesses = 0;
    std::optional<std::int64_t> first_us;
    std::int64_t last_us = 0;
    // By base-relative offset (0-15), or 16 + the address for one outside the board's block.
    std::map<int, std::array<std::uint64_t, 2>> registers; // [0] reads, [1] writes
    std::array<CounterSummary, 3> counters{};
    std::array<LineSummary, 24> lines{};
    std::array<bool, 3> ports{true, true, true};         // whose lines the summary tells (a selection's)
    std::array<bool, 3> counters_told{true, true, true}; // and which counters
    std::optional<ReplayOutcome> replay;
};

// One trace line, cut to the window and chosen by the selection (for the register counts).
void summarise_access(TraceSummary& summary, const Access& access, const DecoderState& state);
// One event in time order, inside the window and chosen by the selection.
void summarise_event(TraceSummary& summary, const TimedEvent& timed);

std::string summary_text(const TraceSummary& summary, const DecoderState& state);
std::string summary_json(const TraceSummary& summary, const DecoderState& state);

} // namespace trace
