// The polling loop of watch: one read per port per pass, levels compared with the pass before.
#include "io/watch.h"

#include <array>
#include <cstddef>

namespace io {

std::string outputs_among(const PpiState& state, const std::vector<IoLine>& lines)
{
    std::string names;
    for (const IoLine& line : lines) {
        const std::uint8_t mask = output_mask(state.mode, line.port);
        const bool output = line.bit < 0 ? mask != 0 : ((mask >> line.bit) & 1) != 0;
        if (!output) continue;
        if (!names.empty()) names += ", ";
        names += io_line_name(line);
    }
    return names;
}

WatchSummary watch_lines(Board& board, const IoCommand& command, platform::Clock& clock, const std::atomic<int>& stop,
                         const WatchObserver& observer)
{
    // The watched bits of each port; a line named twice is one line.
    std::array<std::uint8_t, 3> watched{};
    for (const IoLine& line : command.lines)
        watched[line.port] |= line.bit < 0 ? 0xFF : static_cast<std::uint8_t>(1u << line.bit);
    const auto read_ports = [&](std::array<std::uint8_t, 3>& levels) {
        for (std::size_t p = 0; p < 3; ++p)
            if (watched[p]) levels[p] = board.bus.in(static_cast<std::uint16_t>(board.base + p));
    };

    WatchSummary summary;
    std::array<std::uint8_t, 3> last{};
    const std::int64_t start = clock.now_ns();
    read_ports(last);
    summary.polls = 1;
    if (observer.on_start) {
        std::vector<LineValue> levels;
        for (const IoLine& line : command.lines)
            levels.push_back(
                {line, line.bit < 0 ? last[line.port] : static_cast<std::uint8_t>((last[line.port] >> line.bit) & 1)});
        observer.on_start(levels, start);
    }
    for (;;) {
        if (const int s = stop.load(std::memory_order_relaxed); s != 0) {
            summary.end = WatchEnd::signal;
            summary.signal = s;
            break;
        }
        if (observer.output_failed && observer.output_failed()) {
            summary.end = WatchEnd::output;
            break;
        }
        std::array<std::uint8_t, 3> now = last;
        read_ports(now);
        const std::int64_t t = clock.now_ns();
        ++summary.polls;
        bool done = false;
        for (std::size_t p = 0; p < 3 && !done; ++p) {
            const auto changed = static_cast<std::uint8_t>((now[p] ^ last[p]) & watched[p]);
            for (int bit = 0; bit < 8 && !done; ++bit) {
                if (!((changed >> bit) & 1)) continue;
                observer.on_event({IoLine{static_cast<std::uint8_t>(p), static_cast<std::int8_t>(bit)},
                                   static_cast<std::uint8_t>((now[p] >> bit) & 1), t});
                ++summary.events;
                done = command.count != 0 && summary.events >= command.count;
            }
        }
        last = now;
        if (done) {
            summary.end = WatchEnd::count;
            break;
        }
        if (command.timeout_ns != 0 && t - start >= command.timeout_ns) {
            summary.end = WatchEnd::timeout;
            break;
        }
    }
    summary.duration_ns = clock.now_ns() - start;
    return summary;
}

} // namespace io
