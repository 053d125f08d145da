// watch: polls the input lines named and reports each change as it happens, time-stamped on the
// machine's clock, until a number of events, a time or a signal ends it. It writes nothing.
#pragma once

#include "io/operations.h"
#include "io/ppi_state.h"
#include "io/settings.h"
#include "platform/platform.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace io {

struct WatchEvent {
    IoLine line; // always one line
    std::uint8_t level;
    std::int64_t time_ns; // the machine's clock
};

enum class WatchEnd : std::uint8_t { count, timeout, signal, output };

struct WatchSummary {
    std::uint64_t events = 0;
    std::uint64_t polls = 0; // passes over the ports
    std::int64_t duration_ns = 0;
    std::int64_t longest_gap_ns = 0;     // between two passes, or the start and the first
    std::int64_t shortest_change_ns = 0; // between two changes of one line seen; 0: none seen
    // A line changed again sooner than the longest gap lasted: a change shorter than the gap
    // could have come and gone unseen.
    bool may_have_missed() const { return shortest_change_ns > 0 && longest_gap_ns > shortest_change_ns; }
    WatchEnd end = WatchEnd::count;
    int signal = 0; // WatchEnd::signal
};

struct WatchObserver {
    // The levels of the lines named, once, from the first pass: from then on a change is seen.
    std::function<void(const std::vector<LineValue>& levels, std::int64_t time_ns)> on_start;
    std::function<void(const WatchEvent&)> on_event;
    // Asked on every pass when set: true once the start or an event could not be told (a write
    // error, a reader gone away), which ends the watch.
    std::function<bool()> output_failed = {};
};

// Waits until the machine's clock reaches a time, for --interval's steady passes.
using WaitUntil = std::function<void(std::int64_t time_ns)>;

// stop holds a signal number once one has asked to end; every pass looks at it. The ports are
// read only; events come in line order within a pass, those --edge leaves out not at all.
// With an interval the passes start on its multiples from the start (one that is late gives up
// the ones it missed), wait_until waiting for each.
WatchSummary watch_lines(Board& board, const IoCommand& command, platform::Clock& clock, const std::atomic<int>& stop,
                         const WatchObserver& observer, const WaitUntil& wait_until = {});

// The watched lines that are outputs now, as "A, C.3"; empty when all are inputs.
std::string outputs_among(const PpiState& state, const std::vector<IoLine>& lines);

} // namespace io
