// The selftest on the test machine: a simulated VX420 behind the recording ports, on a clock
// that moves one microsecond a reading, so every check's window and every count read is the
// same whatever the host's speed or load. A test may make the clock jump just before a latch
// that ends a check's window, as when the process loses the CPU inside the window.
#pragma once

#include "main/options/options.h"
#include "platform/vx420/sim_board.h"
#include "selftest/report.h"
#include "selftest/selftest.h"
#include "support/test_machine.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

inline constexpr std::uint16_t base = 768;
inline constexpr std::uint16_t timer_control = base + 11;

struct SelftestRig {
    // args: what follows "vx420-selftest --sim" on a command line.
    explicit SelftestRig(std::vector<const char*> args)
    {
        args.insert(args.begin(), {"vx420-selftest", "--sim"});
        parsed = cli::parse_selftest_options(static_cast<int>(args.size()), args.data());
        testing_support::reset_system();
        clock.now = 1'000'000;
        if (parsed.options.simulator.board.present)
            board = std::make_unique<platform::vx420::SimBoard>(parsed.options.simulator.board, clock);
        machine.ports.device = [this](std::uint16_t port, std::uint8_t value, bool out) -> std::uint8_t {
            // A slow bus: half of each access's time before the board sees it, half after.
            clock.now += access_ns / 2;
            const std::uint8_t got = access(port, value, out);
            clock.now += access_ns - access_ns / 2;
            return got;
        };
        machine.install();
        platform::Machine m = platform::installed(); // one clock for the board and the system
        m.clock = &clock;
        platform::install(m);
    }

    std::uint8_t access(std::uint16_t port, std::uint8_t value, bool out)
    {
        // Each attempt of a check latches its counters twice (a counter latch command, or a
        // read-back of the counts of several), just after the loads and at the window's end:
        // the jump comes before the second.
        const bool counter_latch = (value & 0x30) == 0 && (value & 0xC0) != 0xC0;
        const bool read_back = (value & 0xE0) == 0xC0;
        if (out && port == timer_control && (counter_latch || read_back) && ++latch_commands % 2 == 0 &&
            jump_before_latch)
            clock.now += jump_before_latch(latches++, counter_latch ? 1 << (value >> 6) : (value >> 1) & 7);
        if (!board) return 0xFF;
        if (out) {
            board->out(port, value);
            return 0;
        }
        const std::uint8_t got = board->in(port);
        return filter_in ? filter_in(port, got) : got;
    }

    selftest::SelftestRun run() { return selftest::run_all(parsed.options, "simulated", nullptr); }

    cli::SelftestParse parsed;
    testing_support::ManualClock clock{1000};
    std::unique_ptr<platform::vx420::SimBoard> board;
    testing_support::TestMachine machine;
    std::function<std::uint8_t(std::uint16_t, std::uint8_t)> filter_in; // may change a byte read
    // ns before the n-th window's end (0, 1, ...), given the counters it latches (bit n: counter n)
    std::function<std::int64_t(int n, int counters)> jump_before_latch;
    int latches = 0;
    int latch_commands = 0;
    std::int64_t access_ns = 0; // how long each port access takes on the bus
};

} // namespace testing_support
