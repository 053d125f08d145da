// The polling loop of watch: one read per port per pass, levels compared with the pass before.
#include "io/watch.h"

#include "io/line_names.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace io {

std::string outputs_among(const PpiState& state, const std::vector<IoLine>& lines)
{
    std::string names;
    for (const IoLine& line : lines) {
        const std::uint8_t mask = output_mask(state.mode, line.port);
        const bool output = (mask & line_mask(line)) != 0;
        if (!output) continue;
        if (!names.empty()) names += ", ";
        names += shown_name(line);
    }
    return names;
}

WatchSummary watch_lines(Board& board, const IoCommand& command, platform::Clock& clock, const std::atomic<int>& stop,
                         const WatchObserver& observer, const WaitUntil& wait_until)
{
    // The watched bits of each port; a line named twice is one line.
    std::array<std::uint8_t, 3> watched{};
    for (const IoLine& line : command.lines) watched[line.port] |= line_mask(line);
    // An event's line is shown as the user named it when it was named alone.
    std::array<std::array<std::string, 8>, 3> names;
    for (const IoLine& line : command.lines)
        if (line.bit >= 0) names[line.port][static_cast<std::size_t>(line.bit)] = line.written;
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
                {line, static_cast<std::uint8_t>((last[line.port] & line_mask(line)) >> line_shift(line))});
        observer.on_start(levels, start);
    }
    constexpr std::int64_t never = -1;                     // the machine's clock never reads below 0
    std::array<std::array<std::int64_t, 8>, 3> changed_at; // per line: the time of its last change
    for (auto& port : changed_at) port.fill(never);
    std::int64_t previous = start, next = start;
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
        if (command.interval_ns > 0 && wait_until) {
            next += command.interval_ns;
            if (command.timeout_ns != 0) next = std::min(next, start + command.timeout_ns);
            wait_until(next);
        }
        std::array<std::uint8_t, 3> now = last;
        read_ports(now);
        const std::int64_t t = clock.now_ns();
        ++summary.polls;
        summary.longest_gap_ns = std::max(summary.longest_gap_ns, t - previous);
        previous = t;
        // A late pass gives up the passes it missed rather than hurrying to catch up.
        if (command.interval_ns > 0 && t > next) next += (t - next) / command.interval_ns * command.interval_ns;
        bool done = false;
        for (std::size_t p = 0; p < 3 && !done; ++p) {
            const auto changed = static_cast<std::uint8_t>((now[p] ^ last[p]) & watched[p]);
            for (std::size_t bit = 0; bit < 8 && !done; ++bit) {
                if (!((changed >> bit) & 1)) continue;
                std::int64_t& at = changed_at[p][bit];
                if (at != never && (summary.shortest_change_ns == 0 || t - at < summary.shortest_change_ns))
                    summary.shortest_change_ns = t - at;
                at = t;
                const auto level = static_cast<std::uint8_t>((now[p] >> bit) & 1);
                if ((command.edge == IoCommand::Edge::rising && level == 0) ||
                    (command.edge == IoCommand::Edge::falling && level == 1))
                    continue;
                IoLine line = single_line(static_cast<int>(p), static_cast<int>(bit));
                line.written = names[p][bit];
                observer.on_event({line, level, t});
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
