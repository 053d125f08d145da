// A simulated VX420 on a clock the test moves by hand, so no test of the board ever waits.
#pragma once

#include "platform/vx420/sim_board.h"

#include <chrono>
#include <cstdint>
#include <memory>

namespace testing_support {

struct BoardClock : platform::Clock {
    std::chrono::nanoseconds now{1'000'000}; // not zero: the board keeps its own origin
    std::int64_t now_ns() override { return now.count(); }
};

// Registers at the default S1 setting.
inline constexpr std::uint16_t base = 768;
inline constexpr std::uint16_t port_a = base, port_b = base + 1, port_c = base + 2, ppi_control = base + 3;
inline constexpr std::uint16_t counter0 = base + 8, timer_control = base + 11;

struct BoardRig {
    explicit BoardRig(platform::vx420::SimBoardOptions options = {})
            : settings(std::move(options)), board(std::make_unique<platform::vx420::SimBoard>(settings, clock))
    {}
    // Moves time on by whole ticks of the board's clock: the time is the first nanosecond at
    // which the board has seen all ticks so far, whatever the rate.
    void ticks(std::uint64_t n)
    {
        total_ticks += n;
        const auto ns =
            (static_cast<unsigned __int128>(total_ticks) * 1'000'000'000u + settings.clock_hz - 1) / settings.clock_hz;
        clock.now = start + std::chrono::nanoseconds(static_cast<std::int64_t>(ns));
    }
    void advance(std::chrono::nanoseconds t) { clock.now += t; }
    void load(int counter, std::uint16_t count, std::uint8_t mode = 2)
    {
        board->out(timer_control, static_cast<std::uint8_t>(counter << 6 | 0x30 | mode << 1));
        board->out(static_cast<std::uint16_t>(counter0 + counter), static_cast<std::uint8_t>(count & 0xFF));
        board->out(static_cast<std::uint16_t>(counter0 + counter), static_cast<std::uint8_t>(count >> 8));
    }
    void latch(int counter) { board->out(timer_control, static_cast<std::uint8_t>(counter << 6)); }
    std::uint16_t read16(int counter)
    {
        const auto port = static_cast<std::uint16_t>(counter0 + counter);
        const unsigned low = board->in(port);
        return static_cast<std::uint16_t>(board->in(port) << 8 | low);
    }
    std::uint16_t latched_count(int counter)
    {
        latch(counter);
        return read16(counter);
    }

    BoardClock clock;
    std::chrono::nanoseconds start = clock.now;
    std::uint64_t total_ticks = 0;
    platform::vx420::SimBoardOptions settings;
    std::unique_ptr<platform::vx420::SimBoard> board;
};

// A board clock of 100 kHz: a tick every 10 us, so the few bus accesses (1 us each) a test
// makes between two ticks all land within the same tick and each tick is one step of the test.
inline platform::vx420::SimBoardOptions slow_clock()
{
    platform::vx420::SimBoardOptions o;
    o.clock_hz = 100'000;
    return o;
}

} // namespace testing_support
