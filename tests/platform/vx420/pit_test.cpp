// The simulated board's 8254: latching, byte order, mode 2 counting, chaining and a dead counter,
// all on a clock the test moves, and the diagnostics' timer check landing where it should.
#include "board/registers.h"
#include "sim_board_fixture.h"
#include "support/test_machine.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vx420_test;

namespace {

TEST(Pit, LatchThenTwoReadsGiveTheCountAtTheLatch)
{
    BoardRig rig(slow_clock());
    rig.load(0, 60000);
    rig.ticks(1); // the first clock pulse moves the count into the counter
    EXPECT_EQ(rig.latched_count(0), 60000);
    rig.ticks(1000);
    rig.latch(0);
    rig.ticks(500);
    const std::uint8_t low = rig.board->in(counter0);
    rig.ticks(500);
    const std::uint8_t high = rig.board->in(counter0);
    EXPECT_EQ(high << 8 | low, 59000) << "the latched count holds until both bytes are read";
    EXPECT_EQ(rig.latched_count(0), 58000) << "after the read-out the latch follows the counter again";
}

TEST(Pit, SecondLatchBeforeTheReadOutIsIgnored)
{
    BoardRig rig(slow_clock());
    rig.load(1, 50000);
    rig.ticks(101);
    rig.latch(1);
    rig.ticks(200);
    rig.latch(1);
    EXPECT_EQ(rig.read16(1), 49900);
    EXPECT_EQ(rig.latched_count(1), 49700);
}

TEST(Pit, ControlWordResetsByteOrderAndDropsTheLatch)
{
    BoardRig rig(slow_clock());
    rig.load(2, 0x1234);
    rig.ticks(1);
    rig.latch(2);
    EXPECT_EQ(rig.board->in(counter0 + 2), 0x34); // low byte out, high still pending
    rig.load(2, 0x4321);                         // new control word and count
    rig.ticks(1);
    EXPECT_EQ(rig.read16(2), 0x4321) << "low byte first again, live count, no stale latch";
}

TEST(Pit, ModeTwoCountsDownToOneAndReloads)
{
    BoardRig rig(slow_clock());
    rig.load(0, 4);
    std::vector<int> seen;
    for (int t = 0; t < 10; ++t) {
        rig.ticks(1);
        seen.push_back(rig.latched_count(0));
    }
    EXPECT_EQ(seen, (std::vector<int>{4, 3, 2, 1, 4, 3, 2, 1, 4, 3})) << "never reads 0";

    // A big step lands where single steps would.
    rig.ticks(4 * 1000 + 2);
    EXPECT_EQ(rig.latched_count(0), 1);
}

TEST(Pit, CountZeroIsTheLargestCount)
{
    BoardRig rig(slow_clock());
    rig.load(0, 0);
    rig.ticks(1);
    EXPECT_EQ(rig.latched_count(0), 0); // 65536 in 16 bits
    rig.ticks(1);
    EXPECT_EQ(rig.latched_count(0), 65535);
    rig.ticks(65535);
    EXPECT_EQ(rig.latched_count(0), 0) << "the period is 65,536 clocks";
}

TEST(Pit, NewCountWithoutControlWordWaitsForTheEndOfThePeriod)
{
    BoardRig rig(slow_clock());
    rig.load(0, 100);
    rig.ticks(11); // element 90
    rig.board->out(counter0, 10);
    rig.board->out(counter0, 0);
    rig.ticks(80);
    EXPECT_EQ(rig.latched_count(0), 10 + 0 * 1) << "still the old period: 90 - 80 = 10";
    rig.ticks(9);
    EXPECT_EQ(rig.latched_count(0), 1);
    rig.ticks(1);
    EXPECT_EQ(rig.latched_count(0), 10) << "reloaded with the new count";
    rig.ticks(10);
    EXPECT_EQ(rig.latched_count(0), 10);
}

TEST(Pit, SingleByteAccessModes)
{
    BoardRig rig(slow_clock());
    rig.board->out(timer_control, 0x14); // counter 0, low byte only, mode 2
    rig.board->out(counter0, 0x50);
    rig.ticks(1);
    EXPECT_EQ(rig.board->in(counter0), 0x50);
    EXPECT_EQ(rig.board->in(counter0), 0x50) << "every read is the low byte";

    rig.board->out(timer_control, 0x64); // counter 1, high byte only, mode 2
    rig.board->out(counter0 + 1, 0x12);
    rig.ticks(1 + 0x100);
    EXPECT_EQ(rig.board->in(counter0 + 1), 0x11);
}

TEST(Pit, ReadBackLatchesStatusThenCount)
{
    BoardRig rig(slow_clock());
    rig.board->out(timer_control, 0x34); // counter 0, low/high, mode 2: null count until loaded
    rig.board->out(timer_control, 0xE2); // read-back of counter 0's status only
    EXPECT_EQ(rig.board->in(counter0), 0xC0 | 0x30 | 0x04);
    rig.board->out(counter0, 0x10);
    rig.board->out(counter0, 0x00);
    rig.ticks(4);
    rig.board->out(timer_control, 0xC2); // count and status
    EXPECT_EQ(rig.board->in(counter0), 0x80 | 0x30 | 0x04) << "OUT high, count loaded";
    EXPECT_EQ(rig.read16(0), 13);
}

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
    const std::uint64_t hz = platform::default_counter_clock_hz;
    for (std::int64_t offset = 0; offset < 2000; offset += 7) {
        BoardRig rig;
        rig.load(0, 1000);
        rig.advance(std::chrono::nanoseconds(1'000'000 + offset));
        const std::int64_t t = (rig.clock.now - rig.start).count(); // since the board's origin
        const auto tick_at = [&](std::int64_t ns) { return static_cast<std::uint64_t>(ns) * hz / 1'000'000'000; };
        rig.load(0, 60000); // its last byte at t + 2 us; the next tick moves it in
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
        platform::SimBoardOptions options;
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
