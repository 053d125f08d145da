// A timing diagram of some connector lines as an SVG picture: one row per line, high, low or
// unknown over the trace's time, with a time axis in milliseconds. The same trace gives the
// same bytes, so a committed picture can be compared with a fresh one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trace {

enum class Level : std::uint8_t { low, high, unknown };

struct LineChange {
    std::int64_t t_us;
    Level level;
};

struct DiagramRow {
    int port = 0, bit = 0;           // the line: port A-C (0-2), bit 0-7
    std::vector<LineChange> changes; // in time order; unknown before the first
};

// The picture from first_us to last_us (last_us > first_us).
std::string timing_svg(const std::vector<DiagramRow>& rows, std::int64_t first_us, std::int64_t last_us);

} // namespace trace
