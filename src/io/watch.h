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

// stop holds a signal number once one has asked to end; every pass looks at it. The ports are
// read only; events come in line order within a pass.
WatchSummary watch_lines(Board& board, const IoCommand& command, platform::Clock& clock, const std::atomic<int>& stop,
                         const WatchObserver& observer);

// The watched lines that are outputs now, as "A, C.3"; empty when all are inputs.
std::string outputs_among(const PpiState& state, const std::vector<IoLine>& lines);

} // namespace io
