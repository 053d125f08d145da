// Delays and beeps on the test machine, and one real calibration on the simulated PC: its port
// writes, the vector swap, the chaining to the previous handler, and delays timed by it.
#include "platform/pc/pc.h"
#include "support/test_machine.h"
#include "timing/timing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <vector>

namespace {

using platform::pc::SimulatedPc;
using testing_support::PortAccess;
using testing_support::ToneEvent;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

class TimingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::reset_system();
        machine.install();
    }
    testing_support::TestMachine machine;
};

TEST_F(TimingTest, DelaysOfOneOrLessReturnAtOnce)
{
    // At this many passes a millisecond, a single millisecond of waiting would take seconds.
    loops_per_ms = 4'000'000'000;
    for (std::int32_t n : {1, 0, -1, -1000, INT32_MIN}) {
        const auto start = Clock::now();
        delay_ms(n);
        EXPECT_LT(ms_since(start), 50.0) << "delay_ms(" << n << ")";
    }
}

TEST_F(TimingTest, DelaysBeforeCalibrationReturnAtOnce)
{
    ASSERT_EQ(static_cast<std::int64_t>(loops_per_ms), 0);
    const auto start = Clock::now();
    delay_ms(2000);
    EXPECT_LT(ms_since(start), 50.0);
}

TEST_F(TimingTest, ErrorBeepSounds800And100TwiceAndEndsSilent)
{
    loops_per_ms = 1;
    error_beep();
    EXPECT_EQ(machine.speaker.events, (std::vector<ToneEvent>{{800}, {100}, {0}, {800}, {100}, {0}, {0}}));
}

TEST_F(TimingTest, ShortBeepSounds2000AndEndsSilent)
{
    loops_per_ms = 1;
    short_beep();
    EXPECT_EQ(machine.speaker.events, (std::vector<ToneEvent>{{2000}, {0}}));
}

TEST_F(TimingTest, TimerRateWritesTheDivisorLowByteFirst)
{
    set_timer_rate(16);
    set_timer_rate(1);
    EXPECT_EQ(machine.ports.outs(), (std::vector<PortAccess>{{true, 0x43, 0x36}, {true, 0x40, 0x00}, {true, 0x40, 0x10},
                                                             {true, 0x43, 0x36}, {true, 0x40, 0x00}, {true, 0x40, 0x00}}));
    EXPECT_TRUE(machine.interrupts.enabled) << "the interrupt state is given back";
    machine.interrupts.enabled = false;
    set_timer_rate(16);
    EXPECT_FALSE(machine.interrupts.enabled) << "and stays disabled when it was";
}

// ---- One real calibration against the simulated PC's timer interrupt ----

SimulatedPc* the_pc = nullptr;
std::atomic<int> chained_calls{0}; // the previous handler called by timer_tick_handler
std::atomic<int> direct_calls{0};  // the previous handler called as the vector itself

// The handler found before calibration, as the BIOS's would be: it acknowledges the controller.
void previous_handler()
{
    if (the_pc->get_timer_vector() == &timer_tick_handler) chained_calls.fetch_add(1);
    else direct_calls.fetch_add(1);
    the_pc->out(0x20, 0x20);
}

// Tone events with the time each happened.
class TimedSpeaker : public platform::Speaker {
public:
    void tone(unsigned hz) override { events.push_back({hz, Clock::now()}); }
    void off() override { events.push_back({0, Clock::now()}); }
    void bell() override {}
    struct Event {
        unsigned hz;
        Clock::time_point at;
    };
    std::vector<Event> events;
    double ms_between(std::size_t a, std::size_t b) const
    {
        return std::chrono::duration<double, std::milli>(events[b].at - events[a].at).count();
    }
};

class CalibrationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testing_support::reset_system();
        pc = new SimulatedPc(clock);
        the_pc = pc;
        platform::Machine m;
        m.ports = pc;
        m.interrupts = pc;
        m.speaker = &speaker;
        m.process = &process;
        m.clock = &clock;
        platform::install(m);
        pc->set_timer_tap([](std::uint16_t port, std::uint8_t value) { timer_writes.push_back({true, port, value}); });
        pc->set_timer_vector(&previous_handler);

        irqs_before = pc->irq_count();
        eois_before = pc->eoi_count();
        const auto start = Clock::now();
        calibrate_delay();
        calibration_ms = ms_since(start);
        irqs = pc->irq_count() - irqs_before;
        eois = pc->eoi_count() - eois_before;
        calibrated_loops = loops_per_ms;
    }
    static void TearDownTestSuite()
    {
        delete pc;
        pc = nullptr;
        the_pc = nullptr;
        platform::install(platform::Machine{});
    }
    void SetUp() override { loops_per_ms = calibrated_loops; }

    static inline SimulatedPc* pc = nullptr;
    static inline testing_support::ManualClock clock{0};
    static inline TimedSpeaker speaker;
    static inline testing_support::ThrowingProcess process;
    static inline std::vector<PortAccess> timer_writes;
    static inline double calibration_ms = 0;
    static inline std::uint32_t irqs_before = 0, eois_before = 0, irqs = 0, eois = 0;
    static inline std::int64_t calibrated_loops = 0;
};

TEST_F(CalibrationTest, RunsTheTimerSixteenTimesFasterAndPutsItBack)
{
    EXPECT_EQ(timer_writes, (std::vector<PortAccess>{{true, 0x43, 0x36}, {true, 0x40, 0x00}, {true, 0x40, 0x10},
                                                     {true, 0x43, 0x36}, {true, 0x40, 0x00}, {true, 0x40, 0x00}}));
    EXPECT_EQ(pc->timer_divisor(), 65536u);
    EXPECT_EQ(pc->get_timer_vector(), &previous_handler) << "the previous vector is back";
    EXPECT_EQ(static_cast<platform::InterruptHandler>(saved_timer_vector), &previous_handler);
    EXPECT_TRUE(pc->disable()) << "interrupts are enabled again";
    pc->enable();
    // 292 ticks of 4096 clocks at 1,193,182 Hz: the timer cannot be early, only late.
    EXPECT_GE(calibration_ms, 292 * 4096 * 1000.0 / 1193182 - 1);
    EXPECT_LT(calibration_ms, 3000.0);
}

TEST_F(CalibrationTest, PreviousHandlerRunsOnEveryEighthTick)
{
    // A tick may slip in between the end of the count and the swap back: 293 at most.
    const int ticks = calibration_ticks;
    EXPECT_GE(ticks, 292);
    EXPECT_LE(ticks, 293);
    EXPECT_EQ(chained_calls.load(), 36) << "for the 292 ticks counted";
    EXPECT_EQ(static_cast<int>(chain_count), ticks - 36 * 8) << "left as it was, not reset";
    EXPECT_EQ(eois, irqs) << "every tick acknowledged exactly once";
    EXPECT_GE(irqs, 292u);
}

TEST_F(CalibrationTest, CalibratedDelaysWaitAboutNMinusOneMilliseconds)
{
    ASSERT_GT(calibrated_loops, 0);
    // A wide band: the virtual CPUs here change speed more than twofold from one moment to the
    // next, so this catches a delay that returns at once or runs away, not its accuracy (the
    // delay benchmark measures that).
    const auto start = Clock::now();
    delay_ms(201);
    const double ratio = ms_since(start) / 200;
    EXPECT_GT(ratio, 0.2);
    EXPECT_LT(ratio, 5.0);
}

TEST_F(CalibrationTest, LongDelaysOnAFastMachineDoNotWrapAround)
{
    // 1999 ms at this rate is more passes than 32 bits hold: a 32-bit count goes negative.
    loops_per_ms = INT32_MAX / 1999 + 1;
    const double expected_ms = 1999.0 * static_cast<double>(loops_per_ms) / static_cast<double>(calibrated_loops);
    const auto start = Clock::now();
    delay_ms(2000);
    EXPECT_GT(ms_since(start), expected_ms / 5) << "a count that wrapped returns at once";
}

TEST_F(CalibrationTest, BeepsLastTheirDelays)
{
    speaker.events.clear();
    error_beep();
    short_beep();
    ASSERT_EQ(speaker.events.size(), 9u);
    const unsigned hz[] = {800, 100, 0, 800, 100, 0, 0, 2000, 0};
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(speaker.events[i].hz, hz[i]) << "event " << i;
    struct Span {
        std::size_t from, to;
        double ms;
    };
    for (const Span& s : {Span{0, 1, 19}, Span{1, 2, 49}, Span{3, 4, 19}, Span{4, 5, 49}, Span{7, 8, 99}}) {
        const double ms = speaker.ms_between(s.from, s.to);
        // Wide bands for the same reason as above: a tone without its delay lasts no time.
        EXPECT_GT(ms, s.ms / 5) << "events " << s.from << "-" << s.to;
        EXPECT_LT(ms, s.ms * 5) << "events " << s.from << "-" << s.to;
    }
    EXPECT_LT(speaker.ms_between(2, 3), 5.0) << "the two halves follow with no pause";
}

} // namespace
