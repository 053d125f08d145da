// The simulated board's 8254 as the board wires it: chaining, a dead counter, a latch a bus
// access after the count, and the diagnostics' timer check landing where it should.
#include "board/registers.h"
#include "sim_board_fixture.h"
#include "support/test_machine.h"

#include <gtest/gtest.h>

#include <vector>

using namespace testing_support;

namespace {

TEST(Pit, ChainedCountersDivideByTheCountBeforeThem)
{
    auto options = slow_clock();
    options.chained = true;
    BoardRig rig(options);
    rig.load(0, 10);
    rig.load(1, 6000);
    rig.ticks(46000);
    // Counter 0 falls to 1 every 10 clocks: 4600 pulses; the first loads counter 1.
    EXPECT_EQ(rig.latched_count(1), 6000 - 4599);

    rig.load(0, 10);
    rig.load(1, 10);
    rig.load(2, 600);
    rig.ticks(46000);
    EXPECT_EQ(rig.latched_count(2), 600 - 459);
}

TEST(Pit, UnchainedCountersAllCountTheClock)
{
    BoardRig rig(slow_clock());
    for (int n = 0; n < 3; ++n) rig.load(n, 60000);
    rig.ticks(1001);
    for (int n = 0; n < 3; ++n) EXPECT_EQ(rig.latched_count(n), 59000) << "counter " << n;
}

TEST(Pit, DeadCounterNeverCounts)
{
    auto options = slow_clock();
    options.chained = true;
    options.dead_counters[0] = true;
    BoardRig rig(options);
    rig.load(0, 10);
    rig.load(1, 6000);
    rig.ticks(46000);
    EXPECT_EQ(rig.latched_count(0), 0) << "its clock never pulsed, so it never took the count";
    EXPECT_EQ(rig.latched_count(1), 0) << "and the counter it feeds never moves";
}

// A real ISA access takes about 1 us: a latch right after the count's last byte comes a
// microsecond later, when the count is in. However the clock falls between the board's ticks,
// the read gives the new count less the ticks of that microsecond, never the old count.
TEST(Pit, BackToBackWriteLatchAndReadSeeTheNewCount)
{
    const std::uint64_t hz = platform::vx420::default_counter_clock_hz;
    for (std::int64_t offset = 0; offset < 2000; offset += 7) {
        BoardRig rig;
        rig.load(0, 1000);
        rig.advance(std::chrono::nanoseconds(1'000'000 + offset));
        const std::int64_t t = (rig.clock.now - rig.start).count(); // since the board's origin
        const auto tick_at = [&](std::int64_t ns) { return static_cast<std::uint64_t>(ns) * hz / 1'000'000'000; };
        rig.load(0, 60000);                               // its last byte at t + 2 us; the next tick moves it in
        const std::uint16_t count = rig.latched_count(0); // the latch at t + 3 us
        const std::uint64_t loaded = tick_at(t + 2000) + 1;
        EXPECT_EQ(count, 60000 - (tick_at(t + 3000) - loaded)) << "offset " << offset;
        EXPECT_GE(count, 60000 - 12) << "offset " << offset;
    }
}

// The diagnostics' own register operations against the board at its default clock: the 4 ms
// check lands in the middle of every window, direct and chained.
TEST(Pit, TimerCheckLandsInTheMiddleOfItsWindows)
{
    testing_support::reset_system();
    struct Case {
        bool chained;
        int counter;
        std::vector<std::pair<int, std::uint16_t>> loads;
        std::uint16_t expected, low, high;
    };
    // Each access takes 1 us of the bus (11.5 clocks): the count's last byte is written 2 us
    // after the first access, and clock 24 loads it, so counter 0 steps 45,976 times in the
    // 4 ms. Chained, counter 1's count is in at 5 us (clock 57.5) and OUT0's falls at clocks
    // 63, 73, ... load it and step it 4,593 times; counter 2's is in at 8 us, counter 1's falls
    // at clocks 153, 253, ... load it and step it 458 times.
    const std::vector<Case> cases{
        {false, 0, {{0, 60000}}, 60000 - 45976, 8000, 20000},
        {false, 2, {{2, 60000}}, 60000 - 45976, 8000, 20000},
        {true, 1, {{0, 10}, {1, 6000}}, 6000 - 4593, 800, 2000},
        {true, 2, {{0, 10}, {1, 10}, {2, 600}}, 600 - 458, 80, 200},
    };
    for (const Case& c : cases) {
        platform::vx420::SimBoardOptions options;
        options.chained = c.chained;
        BoardRig rig(options);
        platform::Machine machine;
        machine.ports = rig.board.get();
        platform::install(machine);
        base_address = base;
        set_port_addresses();
        for (auto [counter, count] : c.loads) counter_load(counter, count);
        rig.advance(std::chrono::milliseconds(4)); // delay_ms(5) waits 4 ms
        const std::uint16_t count = counter_read(c.counter);
        EXPECT_EQ(count, c.expected) << "counter " << c.counter << (c.chained ? " chained" : "");
        EXPECT_TRUE(c.low < count && count < c.high);
    }
    platform::install({});
}

} // namespace
