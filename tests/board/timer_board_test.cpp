// The whole timer test screen against the simulated VX420 on a clock the test moves: every
// reading of the clock moves it on by one microsecond, so each run gives the same counts and
// the same three rows whatever the host's speed, and takes milliseconds.
#include "board/board_screen_setup.h"
#include "board/timer_screen.h"
#include "platform/vx420/sim_board.h"
#include "support/test_machine.h"
#include "timing/timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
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
    std::vector<std::int64_t> latch_times;
};

// What the machine does to a run, each as a function of the check's attempt n (0, 1, ...):
// latch_ns: how much longer the latch command at a window's end takes on the bus after the board
// has seen it (the clock jumps inside the access); pause_ns: how long the process loses the CPU inside the window,
// after the access that completes the count (the clock jumps between two readings, while the
// board's counter runs on); access_ns: how long every access takes, half of it before the
// board sees it, as on a slow bus.
struct Disturbance {
    std::function<std::int64_t(int)> latch_ns;
    std::function<std::int64_t(int)> pause_ns;
    std::int64_t access_ns = 0;
};

// The machine's clock as the test moves it, with a pause that comes at a reading the bus asks for.
class PausingClock final : public platform::Clock {
public:
    explicit PausingClock(ManualClock& clock) : clock_(clock) {}
    std::int64_t now_ns() override
    {
        if (readings_to_pause_ > 0 && --readings_to_pause_ == 0) clock_.now += pause_ns_;
        return clock_.now_ns();
    }
    void wait_until_ns(std::int64_t t_ns) override { clock_.wait_until_ns(t_ns); }
    // The clock jumps by ns just before the readings-th reading from now.
    void pause_at(int readings, std::int64_t ns) { readings_to_pause_ = readings, pause_ns_ = ns; }

private:
    ManualClock& clock_;
    int readings_to_pause_ = 0;
    std::int64_t pause_ns_ = 0;
};

// Passes every access on to the board, disturbed as d says, and keeps the latches.
class DisturbedBus : public platform::PortBus {
public:
    DisturbedBus(platform::PortBus* board, ManualClock& clock, PausingClock& pausing, Disturbance d)
            : board_(board), clock_(clock), pausing_(pausing), d_(std::move(d))
    {}
    std::uint8_t in(std::uint16_t port) override
    {
        clock_.now += d_.access_ns / 2;
        const std::uint8_t v = board_ ? board_->in(port) : 0xFF;
        clock_.now += d_.access_ns - d_.access_ns / 2;
        return v;
    }
    void out(std::uint16_t port, std::uint8_t value) override
    {
        clock_.now += d_.access_ns / 2;
        const int checks = static_cast<int>(latches.size());
        const bool latch = port == base + 11 && (value & 0x30) == 0;
        if (port == base + 11 && (value & 0x30) != 0) bytes_[value >> 6] = 0;
        if (board_) board_->out(port, value);
        clock_.now += d_.access_ns - d_.access_ns / 2;
        // Each check latches its counter twice: just after the load, and at its window's end.
        if (latch && ++latch_commands_ % 2 == 0) {
            latches.push_back(value >> 6);
            latch_times.push_back(clock_.now);
            if (d_.latch_ns) clock_.now += d_.latch_ns(checks);
        }
        // The high byte of a check's count (the resets load 0, the chain's dividers 10): the
        // pause comes after the reading that follows the access.
        if (port >= base + 8 && port <= base + 10 && ++bytes_[port - base - 8] == 2 && value != 0 && d_.pause_ns)
            pausing_.pause_at(2, d_.pause_ns(checks));
    }
    std::vector<int> latches;
    std::vector<std::int64_t> latch_times; // the clock as each latch reached the board

private:
    platform::PortBus* board_;
    ManualClock& clock_;
    PausingClock& pausing_;
    Disturbance d_;
    std::array<int, 3> bytes_{};
    int latch_commands_ = 0;
};

Outcome run_screen(const Case& c, Disturbance d = {})
{
    TestMachine machine;
    set_up_board_screen(machine, base);
    loops_per_ms = 1; // calibrated: delays wait on the clock

    platform::vx420::SimBoardOptions options;
    options.chained = c.chained;
    if (c.clock_hz != 0) options.clock_hz = c.clock_hz;
    if (c.dead >= 0) options.dead_counters[static_cast<std::size_t>(c.dead)] = true;
    PausingClock clock(machine.clock);
    std::unique_ptr<platform::vx420::SimBoard> board;
    if (c.present) board = std::make_unique<platform::vx420::SimBoard>(options, clock);
    DisturbedBus bus(board.get(), machine.clock, clock, std::move(d));
    platform::Machine m = platform::installed();
    m.ports = &bus;
    m.clock = &clock;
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
    outcome.latch_times = bus.latch_times;
    return outcome;
}

// Disturbances of one kind.
Disturbance slow_latch(std::function<std::int64_t(int)> ns) { return {std::move(ns), {}, 0}; }
Disturbance pause(std::function<std::int64_t(int)> ns) { return {{}, std::move(ns), 0}; }

std::string padded(const char* text) { return text + std::string(12 - std::string(text).size(), ' '); }

// Each check judges its count against the bounds scaled to the time its counter counted, from
// the write that completed its count to the latch, bracketed by the clock read around both: the
// accepted band is 10.0 to 13.0 MHz on every counter, direct or chained, so boards 0.1 % inside
// it pass and 0.1 % outside it fail.
TEST(TimerScreenOnTheBoard, EachBoardShowsItsThreeResults)
{
    const Case cases[] = {
        {"default board", true, 0, false, -1, {"OK", "OK", "OK"}},
        {"just above the low bound", true, 10'010'000, false, -1, {"OK", "OK", "OK"}},
        // Counters 1 and 2, failing on their own, are retested as if chained: their counts wrap
        // round from 6000 and 600 to wherever the clock puts them, here into the bounds.
        {"just below the low bound", true, 9'990'000, false, -1, {"???", "OK", "OK"}},
        {"just below the high bound", true, 12'990'000, false, -1, {"OK", "OK", "OK"}},
        {"just above the high bound", true, 13'010'000, false, -1, {"???", "OK", "???"}},
        {"chained", true, 0, true, -1, {"OK", "OK", "OK"}},
        // Counter 2 in the chain steps once per 100 clocks and takes its first step one to two
        // of those after its count is written: it is known to a step in about 500 (0.2 to
        // 0.4 %), so the chained board's edges are 0.5 % inside and outside the band.
        {"chained, just above the low bound", true, 10'050'000, true, -1, {"OK", "OK", "OK"}},
        {"chained, just below the low bound", true, 9'950'000, true, -1, {"???", "???", "???"}},
        {"chained, just below the high bound", true, 12'950'000, true, -1, {"OK", "OK", "OK"}},
        {"chained, just above the high bound", true, 13'050'000, true, -1, {"???", "???", "???"}},
        {"dead counter 0", true, 0, false, 0, {"???", "OK", "OK"}},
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
    // A direct check moves the clock on 4,024 us: its 4 ms window, and a microsecond for each
    // of its other readings and accesses. Then each of the three phases reads it 1,999,001
    // times. One microsecond a reading.
    const Outcome o = run_screen({"default board", true, 0, false, -1, {"OK", "OK", "OK"}});
    EXPECT_EQ(o.elapsed_ns, (3 * 4024 + 3 * 1'999'001) * std::int64_t{1000});
}

// A window the process lost the CPU in is still a measurement while the counter cannot have
// wrapped at the fastest accepted clock (4.615 ms): its count is judged against the bounds for
// the time it really counted. 5 % long, a board just inside the band passes and one just
// outside fails, where the bounds of 4 ms would call the 12.99 MHz board fast.
TEST(TimerScreenOnTheBoard, ALongWindowIsJudgedOnItsOwnLength)
{
    struct Board {
        std::uint32_t hz;
        const char* row;
    };
    for (const Board& b :
         {Board{10'010'000, "OK"}, Board{9'990'000, "???"}, Board{12'990'000, "OK"}, Board{13'010'000, "???"}}) {
        const Outcome o = run_screen({"5 % long", true, b.hz, false, -1, {}},
                                     pause([](int n) { return n == 0 ? std::int64_t{200'000} : 0; }));
        EXPECT_EQ(o.rows[0], padded(b.row)) << b.hz << " Hz";
        ASSERT_GE(o.latches.size(), 2u);
        EXPECT_EQ(o.latches[0], 0) << b.hz << " Hz";
        EXPECT_NE(o.latches[1], 0) << b.hz << " Hz: counter 0 was measured once";
    }
}

// A window longer than a counter at the fastest accepted clock can run without wrapping says
// nothing of the board: it is measured again, and only the next attempt decides (after a 1 ms
// pause counter 1 would read about 2,500, ???). 600 us more is still judged, 620 us is not.
TEST(TimerScreenOnTheBoard, APreemptedWindowIsMeasuredAgain)
{
    const Case healthy{"default board", true, 0, false, -1, {"OK", "OK", "OK"}};
    const std::array<std::string, 3> all_ok{padded("OK"), padded("OK"), padded("OK")};
    struct Jump {
        std::int64_t ns;
        std::vector<int> latches;
    };
    for (const Jump& j : {Jump{1'000'000, {0, 1, 1, 2}}, Jump{620'000, {0, 1, 1, 2}}, Jump{600'000, {0, 1, 2}}}) {
        const Outcome o = run_screen(healthy, pause([&](int n) { return n == 1 ? j.ns : 0; }));
        EXPECT_EQ(o.rows, all_ok) << j.ns << " ns";
        EXPECT_EQ(o.latches, j.latches) << j.ns << " ns";
    }
    // The chained board: counter 1's chained check is preempted twice, then clean.
    const Outcome chained = run_screen({"chained", true, 0, true, -1, {}},
                                       pause([](int n) { return n == 2 || n == 3 ? std::int64_t{3'000'000} : 0; }));
    EXPECT_EQ(chained.rows, all_ok);
    EXPECT_EQ(chained.latches, (std::vector<int>{0, 1, 1, 1, 1, 2}));
}

// A count that straddles a bound over the interval it was counted in is measured again. A
// latch that takes 80 us leaves the interval 4.00 to 4.08 ms: at 10.01 MHz the count passes for
// 4.00 ms and fails for 4.08 ms. At 11.5 MHz the same interval is settled at once, and once the
// latch is quick again so is the board at 10.01 MHz.
TEST(TimerScreenOnTheBoard, ACountStraddlingABoundIsMeasuredAgain)
{
    const auto slow_first_two = slow_latch([](int n) { return n < 2 ? std::int64_t{80'000} : 0; });
    const Outcome edge = run_screen({"10.01 MHz", true, 10'010'000, false, -1, {}}, slow_first_two);
    EXPECT_EQ(edge.rows, (std::array<std::string, 3>{padded("OK"), padded("OK"), padded("OK")}));
    EXPECT_EQ(edge.latches, (std::vector<int>{0, 0, 0, 1, 2}));
    const Outcome middle = run_screen({"11.5 MHz", true, 0, false, -1, {}}, slow_first_two);
    EXPECT_EQ(middle.latches, (std::vector<int>{0, 1, 2}));
}

// A bus whose every access takes 50 us (a port file served by another process) leaves each
// interval 100 us wide, 2.5 % of the window: a healthy board still passes on every counter, and
// boards beyond that of a bound fail (9.7 and 13.4 MHz). Nearer a bound the interval straddles
// it and the check says busy: the time the counter counted cannot tell.
TEST(TimerScreenOnTheBoard, ASlowBusJudgesBoardsWellInsideAndOutsideTheBand)
{
    const Disturbance slow_bus{{}, {}, 50'000};
    // Only counter 0 has no chained retest, whose counts on a board without the jumper wrap
    // round wherever the clock puts them: of the others, nullptr is not looked at.
    const Case cases[] = {
        {"default board", true, 0, false, -1, {"OK", "OK", "OK"}},
        {"slow", true, 9'700'000, false, -1, {"???", nullptr, nullptr}},
        {"fast", true, 13'400'000, false, -1, {"???", nullptr, nullptr}},
        {"near the low bound", true, 9'900'000, false, -1, {"busy", "busy", "busy"}},
        {"chained", true, 0, true, -1, {"OK", "OK", "OK"}},
        {"chained, slow", true, 9'700'000, true, -1, {"???", "???", "???"}},
        {"dead counter 1", true, 0, false, 1, {"OK", "???", nullptr}},
        {"no board", false, 0, false, -1, {"???", "???", "???"}},
    };
    for (const Case& c : cases) {
        const Outcome o = run_screen(c, slow_bus);
        for (std::size_t i = 0; i < 3; ++i) {
            if (c.rows[i] != nullptr) {
                EXPECT_EQ(o.rows[i], padded(c.rows[i])) << c.name << ", counter " << i;
            }
        }
    }
}

// When no attempt is settled, no verdict is given: each check is measured again for 2 s of the
// clock, then shows "busy". Counter 2 is not measured at all, since whether it is chained
// follows from counter 1's verdict. The attempts are spread over the scheduler tick's phase:
// each sleeps a different part of 4 ms before it starts.
TEST(TimerScreenOnTheBoard, EveryWindowDisturbedShowsBusy)
{
    const Outcome o =
        run_screen({"default board", true, 0, false, -1, {}}, pause([](int) { return std::int64_t{1'000'000}; }));
    EXPECT_EQ(o.rows, (std::array<std::string, 3>{padded("busy"), padded("busy"), padded("busy")}));
    const auto zeros = static_cast<std::size_t>(std::count(o.latches.begin(), o.latches.end(), 0));
    EXPECT_EQ(std::count(o.latches.begin(), o.latches.end(), 1), static_cast<std::ptrdiff_t>(o.latches.size() - zeros));
    EXPECT_TRUE(std::is_sorted(o.latches.begin(), o.latches.end()));
    // Each attempt lasts 5.0 ms and sleeps 0 to 4 ms before it: 2 s hold 223 to 400 of them.
    ASSERT_GE(zeros, 223u);
    EXPECT_LE(zeros, 401u);
    EXPECT_GE(o.latch_times[zeros - 1] - o.latch_times[0], 1'990'000'000);
    EXPECT_LT(o.latch_times[zeros] - o.latch_times[0], 2'020'000'000);
    // The time between attempts: spread over the whole tick, its median near half of it.
    std::vector<std::int64_t> gaps;
    for (std::size_t i = 1; i < zeros; ++i) gaps.push_back(o.latch_times[i] - o.latch_times[i - 1]);
    std::sort(gaps.begin(), gaps.end());
    EXPECT_GT(gaps.back() - gaps.front(), 3'800'000);
    EXPECT_LT(gaps.back() - gaps.front(), 4'000'000);
    const std::int64_t median = gaps[gaps.size() / 2] - gaps.front();
    EXPECT_GT(median, 1'600'000);
    EXPECT_LT(median, 2'400'000);

    // Counter 0 disturbed ten times, the others clean: it is settled on its eleventh attempt.
    const Outcome first = run_screen({"default board", true, 0, false, -1, {}},
                                     pause([](int n) { return n < 10 ? std::int64_t{1'000'000} : 0; }));
    EXPECT_EQ(first.rows, (std::array<std::string, 3>{padded("OK"), padded("OK"), padded("OK")}));
    EXPECT_EQ(first.latches, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}));
}

// A counter that did not move fails at once, however long its window: no window length
// explains it.
TEST(TimerScreenOnTheBoard, ACounterThatNeverMovesFailsInOneAttempt)
{
    const Outcome o =
        run_screen({"dead counter 0", true, 0, false, 0, {}}, pause([](int) { return std::int64_t{1'000'000}; }));
    EXPECT_EQ(o.rows[0], padded("???"));
    EXPECT_EQ(std::count(o.latches.begin(), o.latches.end(), 0), 1);
}

} // namespace
