// The whole timer test screen against the simulated VX420 on a clock the test moves: every
// reading of the clock moves it on by one microsecond, so each run gives the same counts and
// the same three rows whatever the host's speed, and takes milliseconds.
#include "board/board_screen_setup.h"
#include "board/timer_screen.h"
#include "platform/vx420/sim_board.h"
#include "support/test_machine.h"
#include "timing/timing.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace testing_support;

namespace {

constexpr std::uint16_t base = 768;

struct Case {
    const char* name;
    bool present = true;
    std::uint32_t clock_hz = 0; // 0: the board's default, 11.5 MHz
    bool chained = false;
    int dead = -1;
    std::array<const char*, 3> rows;
};

// What the screen shows in rows 9, 11 and 13 once the last result is in, the time the
// machine's clock has moved on from the key that opened the screen to the key that closes it,
// and the latch commands that ended a check's window (counter 0 to 2, in order).
struct Outcome {
    std::array<std::string, 3> rows;
    std::int64_t elapsed_ns = 0;
    std::vector<int> latches;
};

// Passes every access on to the board. Just before the board sees a latch command (the end of
// a check's window), the clock may jump: the process lost the CPU inside the window, and the
// board's counter ran on meanwhile, as a real one would.
class Preemptions : public platform::PortBus {
public:
    Preemptions(platform::PortBus* board, ManualClock& clock, std::function<std::int64_t(int)> jump_ns)
            : board_(board), clock_(clock), jump_ns_(std::move(jump_ns))
    {}
    std::uint8_t in(std::uint16_t port) override { return board_ ? board_->in(port) : 0xFF; }
    void out(std::uint16_t port, std::uint8_t value) override
    {
        if (port == base + 11 && (value & 0x30) == 0) {
            if (jump_ns_) clock_.now += jump_ns_(static_cast<int>(latches.size()));
            latches.push_back(value >> 6);
        }
        if (board_) board_->out(port, value);
    }
    std::vector<int> latches;

private:
    platform::PortBus* board_;
    ManualClock& clock_;
    std::function<std::int64_t(int)> jump_ns_;
};

// jump_ns: how far the clock jumps before the n-th latch (0, 1, ...); none when empty.
Outcome run_screen(const Case& c, std::function<std::int64_t(int)> jump_ns = {})
{
    TestMachine machine;
    set_up_board_screen(machine, base);
    loops_per_ms = 1; // calibrated: delays wait on the clock

    platform::vx420::SimBoardOptions options;
    options.chained = c.chained;
    if (c.clock_hz != 0) options.clock_hz = c.clock_hz;
    if (c.dead >= 0) options.dead_counters[static_cast<std::size_t>(c.dead)] = true;
    std::unique_ptr<platform::vx420::SimBoard> board;
    if (c.present) board = std::make_unique<platform::vx420::SimBoard>(options, machine.clock);
    Preemptions bus(board.get(), machine.clock, std::move(jump_ns));
    platform::Machine m = platform::installed();
    m.ports = &bus;
    platform::install(m);

    Outcome outcome;
    const std::int64_t start = machine.clock.now;
    machine.keyboard.then([&] {
        for (std::size_t i = 0; i < 3; ++i) outcome.rows[i] = screen_text(58, 9 + 2 * static_cast<int>(i), 12);
        outcome.elapsed_ns = machine.clock.now - start;
    });
    machine.keyboard.keys({27});
    timer_test();
    EXPECT_EQ(machine.keyboard.remaining(), 0u) << c.name;
    EXPECT_EQ(screen_text(50, 7, 18), std::string(18, ' ')) << c.name << ": the screen is closed again";
    platform::install({});
    outcome.latches = bus.latches;
    return outcome;
}

std::string padded(const char* text) { return text + std::string(12 - std::string(text).size(), ' '); }

// Each check sees 4.002 ms of the board's clock: the 4 ms of delay_ms(5) and the two readings
// around it (the start of the delay and the latch). At 11.5 MHz that is 46,023 steps, so a
// counter loaded with 60000 reads 13,978. The direct window's bounds, 40,001 and 52,001 steps,
// lie at 9.9953 MHz and 12.9937 MHz; the chained check of counter 1 steps once per 10 clocks and
// has its bounds at 10.0000 MHz and 12.9937 MHz. Counter 2 in the chain steps once per 100 clocks
// and takes its count only after about 130 clocks have loaded counters 0 and 1: 10.0374 MHz and
// about 13.007 MHz. On a board without the jumper the chained retest's counters count the clock
// itself, and their counts wrap round (from 6000 and 600) wherever the clock puts them.
TEST(TimerScreenOnTheBoard, EachBoardShowsItsThreeResults)
{
    const Case cases[] = {
        {"default board", true, 0, false, -1, {"OK", "OK", "OK"}},
        {"just above the low bound", true, 10'000'000, false, -1, {"OK", "OK", "OK"}},
        {"just below the low bound", true, 9'990'000, false, -1, {"???", "???", "???"}},
        {"just below the high bound", true, 12'988'000, false, -1, {"OK", "OK", "OK"}},
        // Counters 1 and 2 wrap round to 1975 and 175 in the retest.
        {"just above the high bound", true, 13'000'000, false, -1, {"???", "OK", "OK"}},
        {"chained", true, 0, true, -1, {"OK", "OK", "OK"}},
        {"chained, counter 1 just above its low bound", true, 10'005'000, true, -1, {"OK", "OK", "???"}},
        {"chained, counter 1 just below its low bound", true, 9'997'500, true, -1, {"OK", "???", "???"}},
        {"chained, counter 2 just above its low bound", true, 10'042'000, true, -1, {"OK", "OK", "OK"}},
        {"chained, counter 2 just below its low bound", true, 10'032'000, true, -1, {"OK", "OK", "???"}},
        {"chained, counter 1 just below its high bound", true, 12'988'000, true, -1, {"OK", "OK", "OK"}},
        {"chained, counter 1 just above its high bound", true, 12'999'000, true, -1, {"???", "???", "OK"}},
        {"chained, counter 2 just below its high bound", true, 13'002'000, true, -1, {"???", "???", "OK"}},
        {"chained, counter 2 just above its high bound", true, 13'012'000, true, -1, {"???", "???", "???"}},
        {"dead counter 0", true, 0, false, 0, {"???", "OK", "OK"}},
        // Counter 2, retested as if chained, counts the clock and wraps round to 178.
        {"dead counter 1", true, 0, false, 1, {"OK", "???", "OK"}},
        {"dead counter 2", true, 0, false, 2, {"OK", "OK", "???"}},
        {"chained, dead counter 0", true, 0, true, 0, {"???", "???", "???"}},
        {"chained, dead counter 1", true, 0, true, 1, {"OK", "???", "???"}},
        {"no board", false, 0, false, -1, {"???", "???", "???"}},
    };
    for (const Case& c : cases) {
        const Outcome o = run_screen(c);
        EXPECT_EQ(o.rows, (std::array<std::string, 3>{padded(c.rows[0]), padded(c.rows[1]), padded(c.rows[2])}))
            << c.name;
    }
}

TEST(TimerScreenOnTheBoard, EachTestingPhaseLastsItsTwoSecondsLessOneMillisecond)
{
    // A direct check reads the clock 4,018 times: the window's start, 3 register writes to
    // load, the delay's first reading and 4,000 polls, the latch, the window's end, 2 reads,
    // and 9 writes to reset the counters. Then each of the three phases reads it 1,999,001
    // times. One microsecond a reading.
    const Outcome o = run_screen({"default board", true, 0, false, -1, {"OK", "OK", "OK"}});
    EXPECT_EQ(o.elapsed_ns, (3 * 4018 + 3 * 1'999'001) * std::int64_t{1000});
}

// A check whose window the process lost the CPU in is run again, and only the clean attempt
// decides: after a 1 ms jump before counter 1's first latch it would read about 2,500 (???).
// The window measures 4.009 ms plus the jump: 81 us more is just beyond the 2 % tolerance
// (4.080 ms) and is run again although its count would pass, 70 us is within it.
TEST(TimerScreenOnTheBoard, APreemptedWindowIsMeasuredAgain)
{
    const Case healthy{"default board", true, 0, false, -1, {"OK", "OK", "OK"}};
    const std::array<std::string, 3> all_ok{padded("OK"), padded("OK"), padded("OK")};
    struct Jump {
        std::int64_t ns;
        std::vector<int> latches;
    };
    for (const Jump& j : {Jump{1'000'000, {0, 1, 1, 2}}, Jump{81'000, {0, 1, 1, 2}}, Jump{70'000, {0, 1, 2}}}) {
        const Outcome o = run_screen(healthy, [&](int n) { return n == 1 ? j.ns : 0; });
        EXPECT_EQ(o.rows, all_ok) << j.ns << " ns";
        EXPECT_EQ(o.latches, j.latches) << j.ns << " ns";
    }
    // The chained board: counter 1's chained check is preempted twice, then clean.
    const Outcome chained = run_screen({"chained", true, 0, true, -1, {}},
                                       [](int n) { return n == 2 || n == 3 ? std::int64_t{3'000'000} : 0; });
    EXPECT_EQ(chained.rows, all_ok);
    EXPECT_EQ(chained.latches, (std::vector<int>{0, 1, 1, 1, 1, 2}));
}

// When every window is disturbed, no verdict is given: "busy" after ten attempts each. Counter
// 2 is not measured at all, since whether it is chained follows from counter 1's verdict.
TEST(TimerScreenOnTheBoard, EveryWindowDisturbedShowsBusy)
{
    const Outcome o = run_screen({"default board", true, 0, false, -1, {}}, [](int) { return std::int64_t{500'000}; });
    EXPECT_EQ(o.rows, (std::array<std::string, 3>{padded("busy"), padded("busy"), padded("busy")}));
    EXPECT_EQ(o.latches, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));

    // Counter 0 disturbed ten times, the others clean: only its row says busy.
    const Outcome first =
        run_screen({"default board", true, 0, false, -1, {}}, [](int n) { return n < 10 ? std::int64_t{500'000} : 0; });
    EXPECT_EQ(first.rows, (std::array<std::string, 3>{padded("busy"), padded("OK"), padded("OK")}));
}

} // namespace
