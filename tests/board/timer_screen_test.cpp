// The timer/counter test against a fake 8254 that answers each check with a chosen count.
#include "board/board_screen_setup.h"
#include "board/registers.h"
#include "board/timer_screen.h"
#include "support/test_machine.h"
#include "timing/timing.h"
#include "ui/colours.h"
#include "ui/status_line.h"
#include "ui/windows.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

using namespace testing_support;

namespace {

// Drives the counter checks and the timer screen against a scripted 8254 at base 768, and compares
// return values, logged port writes, and the text and colours on the screen. The fixture routes
// port accesses to the fake, each test fills its table of answers, and Traffic builds the writes
// to expect. A counter must be loaded before it is latched, because the fake looks up its answer
// by the count loaded last.
constexpr std::uint16_t base = 768;
// With base 768 the counters sit at 776 to 778 and the control word goes to 779.
constexpr std::uint16_t counter_port = base + 8;
constexpr std::uint16_t control_port = base + 11;

// An 8254 that remembers the count last loaded into each counter and, on a latch, answers with
// the count chosen for (counter, loaded count); 0xFFFF where nothing was chosen. The first latch
// after a load reads the count loaded, as a counter does a moment after it is loaded.
struct FakeTimer {
    std::map<std::pair<int, std::uint16_t>, std::uint16_t> counts;
    std::array<std::uint16_t, 3> loaded{};
    std::array<int, 3> write_byte{};
    std::array<std::uint16_t, 3> latched{};
    std::array<int, 3> read_byte{};
    std::array<bool, 3> just_loaded{};

    std::uint8_t access(std::uint16_t port, std::uint8_t value, bool out)
    {
        if (port == control_port && out) {
            const int c = value >> 6;
            if ((value & 0x30) == 0) {
                auto it = counts.find({c, loaded[c]});
                latched[c] = it == counts.end() ? 0xFFFF : it->second;
                if (just_loaded[c]) latched[c] = loaded[c]; // a check's read at its window's start
                just_loaded[c] = false;
                read_byte[c] = 0;
            } else {
                write_byte[c] = 0;
            }
            return 0;
        }
        if (port < counter_port || port > counter_port + 2) return 0xFF;
        const int c = port - counter_port;
        if (out) {
            loaded[c] = write_byte[c]++ == 0 ? value : static_cast<std::uint16_t>((loaded[c] & 0xFF) | (value << 8));
            just_loaded[c] = write_byte[c] == 2;
            return 0;
        }
        return static_cast<std::uint8_t>(read_byte[c]++ == 0 ? latched[c] & 0xFF : latched[c] >> 8);
    }
};

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_up_board_screen(machine, base);
        loops_per_ms = 1; // calibrated: each check delay waits 4 ms of the clock that moves 1 us a reading
        // The lambda reaches the fake through the fixture, so a table that a test assigns later
        // takes effect at once.
        machine.ports.device = [this](std::uint16_t p, std::uint8_t v, bool out) { return timer.access(p, v, out); };
    }

    // Twelve columns cover the ten of "Testing   " and two more, so leftovers of that text would
    // show up in the comparison.
    std::string row_result(int row) { return screen_text(58, row, 12); }

    TestMachine machine;
    FakeTimer timer;
};

// The port writes of the register operations, spelled out for the expected traffic.
struct Traffic {
    std::vector<PortAccess> writes;
    void load(int c, std::uint16_t count)
    {
        writes.push_back({true, control_port, static_cast<std::uint8_t>(c * 64 + 0x34)});
        writes.push_back({true, static_cast<std::uint16_t>(counter_port + c), static_cast<std::uint8_t>(count & 0xFF)});
        writes.push_back({true, static_cast<std::uint16_t>(counter_port + c), static_cast<std::uint8_t>(count >> 8)});
    }
    void check(int c) // right after the check's load: the latches at its window's start and end
    {
        writes.push_back({true, control_port, static_cast<std::uint8_t>(c * 64)});
        read_and_reset(c);
    }
    void read_and_reset(int c)
    {
        writes.push_back({true, control_port, static_cast<std::uint8_t>(c * 64)});
        for (int k = 0; k < 3; ++k) load(k, 0);
    }
};

TEST_F(TimerTest, CounterCheckExcludesBothBoundsAndResetsAllCounters)
{
    struct Case {
        std::uint16_t low, high, count;
        int expected;
    };
    // clang-format off
    const Case cases[] = {
        {8000, 20000, 8000, 0}, {8000, 20000, 8001, 1}, {8000, 20000, 19999, 1}, {8000, 20000, 20000, 0},
        {800, 2000, 800, 0},    {800, 2000, 801, 1},    {800, 2000, 1999, 1},    {800, 2000, 2000, 0},
        {80, 200, 80, 0},       {80, 200, 81, 1},       {80, 200, 199, 1},       {80, 200, 200, 0},
        {8000, 20000, 65535, 0}, {80, 200, 65535, 0},   {8000, 20000, 46000, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        machine.ports.log.clear();
        counter_load(1, 1234);
        timer.just_loaded = {}; // the step reads only at the end
        timer.counts = {{{1, 1234}, c.count}};
        EXPECT_EQ(counter_check(1, c.low, c.high), c.expected)
            << "count " << c.count << " in (" << c.low << ", " << c.high << ")";
        Traffic t;
        t.load(1, 1234);
        t.read_and_reset(1);
        EXPECT_EQ(machine.ports.outs(), t.writes) << "count " << c.count;
    }
}

TEST_F(TimerTest, CounterOnePassingAloneRunsNoChainedChecks)
{
    timer.counts = {{{0, 60000}, 14000}, {{1, 60000}, 14000}, {{2, 60000}, 14000}};
    EXPECT_TRUE(run_counter_tests());

    // Only loads of 60000 are expected; a chained check would add loads of 10, 6000 or 600.
    Traffic t;
    t.load(0, 60000), t.check(0);
    t.load(1, 60000), t.check(1);
    t.load(2, 60000), t.check(2);
    EXPECT_EQ(machine.ports.outs(), t.writes);
    for (int row : {9, 11, 13}) EXPECT_EQ(row_result(row), "OK          ") << "row " << row;
}

TEST_F(TimerTest, CounterOneFailingRunsBothChainedChecksAndNeverRetriesCounterZero)
{
    // Counter 2 would pass on its own, but is tested only in the chain, where it fails.
    timer.counts = {{{0, 60000}, 7900}, {{1, 60000}, 20000}, {{1, 6000}, 1500}, {{2, 60000}, 14000}, {{2, 600}, 200}};
    EXPECT_FALSE(run_counter_tests());

    Traffic t;
    t.load(0, 60000), t.check(0);
    t.load(1, 60000), t.check(1);
    t.load(0, 10), t.load(1, 6000), t.check(1);
    t.load(0, 10), t.load(1, 10), t.load(2, 600), t.check(2);
    EXPECT_EQ(machine.ports.outs(), t.writes);
    EXPECT_EQ(row_result(9), "???         ");
    EXPECT_EQ(row_result(11), "OK          ");
    EXPECT_EQ(row_result(13), "???         ");
}

TEST_F(TimerTest, ChainedPassesAllThreeAndAbsentBoardFailsAll)
{
    // Counter 1 has no entry for 60000, so its direct check reads 65535 and fails, which starts
    // the chain. There each count is a fifth of the load and lies inside its window.
    timer.counts = {{{0, 60000}, 12000}, {{1, 6000}, 1200}, {{2, 600}, 120}};
    EXPECT_TRUE(run_counter_tests());
    for (int row : {9, 11, 13}) EXPECT_EQ(row_result(row), "OK          ") << "row " << row;

    timer.counts.clear(); // every latch reads 65535, as from an empty bus
    EXPECT_FALSE(run_counter_tests());
    for (int row : {9, 11, 13}) EXPECT_EQ(row_result(row), "???         ") << "row " << row;
}

TEST_F(TimerTest, TestingTextBlinksAndTheResultCoversItInValueColours)
{
    // Foreground in the low four bits, background above them; bit 7 is the blink bit that the
    // testing text adds.
    const std::uint8_t plain = static_cast<std::uint8_t>(colours.value_fg | colours.panel_bg << 4);
    set_colours(colours.panel_fg, colours.panel_bg);
    show_testing(58, 9, "Testing   ");
    EXPECT_EQ(screen_text(58, 9, 10), "Testing   ");
    for (int x = 58; x < 68; ++x) EXPECT_EQ(screen_attr(x, 9), plain | 0x80) << "column " << x;
    EXPECT_EQ(con_cursor_x(), 58);
    EXPECT_EQ(con_cursor_y(), 9);
    // The blink bit must not stay in the current attribute, or the result written next would blink
    // as well.
    EXPECT_EQ(con_info().attribute, plain);

    timer.counts = {{{0, 60000}, 14000}, {{1, 60000}, 14000}, {{2, 60000}, 14000}};
    run_counter_tests();
    for (int row : {9, 11, 13})
        for (int x = 58; x < 70; ++x) EXPECT_EQ(screen_attr(x, row), plain) << "column " << x << " row " << row;
}

// Only the counters' windows poll the clock; each "Testing" phase is one sleep of 1.999 s.
TEST_F(TimerTest, ChecksPollTheirWindowsAndTheTestingPhasesSleep)
{
    timer.counts = {{{0, 60000}, 14000}, {{1, 60000}, 14000}, {{2, 60000}, 14000}};
    const std::int64_t start = machine.clock.now;
    EXPECT_TRUE(run_counter_tests());
    EXPECT_EQ(machine.clock.sleeps, 3u);
    EXPECT_GE(machine.clock.now - start, std::int64_t{3} * 1'999'000'000 + 3 * 4'000'000);
    // Three windows of 4 ms at a microsecond a reading, and a few readings around them; a phase
    // spun through would take two million.
    EXPECT_GE(machine.clock.reads, 3u * 4'000u);
    EXPECT_LT(machine.clock.reads, 3u * 4'000u + 1'000u);
}

TEST_F(TimerTest, ScreenShowsTheGridStatusLinesAndClosesOnAnyKey)
{
    platform::ScreenSnapshot before;
    platform::console_snapshot(before);
    timer.counts = {{{0, 60000}, 14000}, {{1, 60000}, 14000}, {{2, 60000}, 14000}};

    std::uint8_t status_while_measuring = 0;
    std::string row25_while_measuring;
    // Takes the place of the fixture's device and samples the status line whenever counter 0 is
    // read, which happens in the middle of the measurement. The last sample is the one kept.
    machine.ports.device = [&](std::uint16_t p, std::uint8_t v, bool out) {
        if (!out && p == counter_port) {
            status_while_measuring = status_line_on_screen;
            row25_while_measuring = screen_text(1, 25, 33);
        }
        return timer.access(p, v, out);
    };

    bool checked = false;
    // Queued ahead of the key, so these checks see the finished screen before the key closes it.
    // The flag proves that they ran at all.
    machine.keyboard.then([&] {
        checked = true;
        EXPECT_EQ(screen_text(50, 7, 18), "Timer Counter Test");
        EXPECT_EQ(screen_text(42, 9, 28), "PIT CLCK 0   \xB3  OK          ");
        EXPECT_EQ(screen_text(42, 11, 16), "PIT CLCK 1   \xB3  ");
        EXPECT_EQ(screen_text(42, 13, 16), "PIT CLCK 2   \xB3  ");
        // clang-format off
        const std::pair<std::pair<int, int>, std::uint8_t> junctions[] = {
            {{55, 10}, 197}, {{55, 12}, 197}, {{55, 14}, 193}, {{55, 8}, 194}, {{40, 10}, 195},
            {{40, 12}, 195}, {{75, 10}, 180}, {{75, 12}, 180}, {{41, 10}, 196}, {{74, 14}, 196},
            {{55, 9}, 179},  {{55, 13}, 179}, {{40, 6}, 218},  {{75, 14}, 217}, {{40, 8}, 195},
        };
        // clang-format on
        for (const auto& [at, ch] : junctions)
            EXPECT_EQ(screen_char(at.first, at.second), ch) << "at " << at.first << "," << at.second;
        EXPECT_EQ(screen_attr(42, 9), colours.panel_fg | colours.panel_bg << 4);
        EXPECT_EQ(status_line_on_screen, 8);
        EXPECT_EQ(screen_text(1, 25, 15), " Esc-Continue  ");
    });
    machine.keyboard.ext(72); // an extended key is taken whole

    // Returns only after a key, so the keyboard script has to be complete before this call.
    timer_test();

    EXPECT_TRUE(checked);
    EXPECT_EQ(status_while_measuring, 9);
    EXPECT_EQ(row25_while_measuring, " Tests take roughly 10 seconds.  ");
    EXPECT_EQ(machine.keyboard.remaining(), 0u);
    platform::ScreenSnapshot after;
    platform::console_snapshot(after);
    // An empty difference means that the screen put back everything it had covered.
    EXPECT_EQ(screen_difference(before, after), "") << screen_dump();
}

} // namespace
