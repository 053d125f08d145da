// Delays and beeps on a clock the test moves, and one real calibration on the simulated PC: its
// port writes, the vector swap, the chaining to the previous handler, and the delays after it.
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
using testing_support::ManualClock;
using testing_support::PortAccess;
using testing_support::ToneEvent;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class TimingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::reset_system();
        machine.install();
    }
    testing_support::TestMachine machine;
};

// The two delays: asleep, and polling the clock for a measured window.
struct Delay {
    const char* name;
    void (*wait)(std::int32_t);
};
constexpr Delay both_delays[] = {{"delay_ms", &delay_ms}, {"busy_delay_ms", &busy_delay_ms}};

TEST_F(TimingTest, DelaysOfOneOrLessReturnWithoutLookingAtTheClock)
{
    loops_per_ms = 4'000'000'000;
    for (const Delay& d : both_delays)
        for (std::int32_t n : {1, 0, -1, -1000, INT32_MIN}) {
            d.wait(n);
            EXPECT_EQ(machine.clock.reads + machine.clock.sleeps, 0u) << d.name << "(" << n << ")";
        }
}

TEST_F(TimingTest, DelaysBeforeCalibrationReturnWithoutLookingAtTheClock)
{
    ASSERT_EQ(static_cast<std::int64_t>(loops_per_ms), 0);
    for (const Delay& d : both_delays) d.wait(2000);
    EXPECT_EQ(machine.clock.reads + machine.clock.sleeps, 0u);
}

// delay_ms sleeps once to its end: a reading for the start, one before the sleep and one after.
TEST_F(TimingTest, DelaySleepsOnceToItsEnd)
{
    loops_per_ms = 1;
    for (std::int32_t n : {2, 5, 2000, INT32_MAX}) {
        ManualClock clock(1000);
        clock.now = 123'456'789;
        platform::Machine m = platform::installed();
        m.clock = &clock;
        platform::install(m);
        delay_ms(n);
        EXPECT_EQ(clock.sleeps, 1u) << "delay_ms(" << n << ")";
        EXPECT_EQ(clock.reads, 3u) << "delay_ms(" << n << ")";
        EXPECT_EQ(clock.now - 1000 - 123'456'789, (std::int64_t{n} - 1) * 1'000'000) << "delay_ms(" << n << ")";
    }
}

TEST_F(TimingTest, BusyDelayEndsAtTheFirstReadingNMinusOneMillisecondsOn)
{
    loops_per_ms = 1;
    struct Case {
        std::int32_t n;
        std::int64_t step_ns;
        std::uint64_t reads;    // the first reading, then one poll per step until the wait is over
        std::int64_t waited_ns; // from the first reading to the last
    };
    const Case cases[] = {
        {2, 1000, 1001, 1'000'000},
        {5, 1000, 4001, 4'000'000},
        {5, 3000, 1335, 4'002'000}, // steps that do not divide 4 ms: the first reading past it
        {5, 4'000'000, 2, 4'000'000},
        {5, 5'000'000, 2, 5'000'000},
        {2000, 1'000'000, 2000, 1'999'000'000},
        {INT32_MAX, 1'000'000'000, 2'147'485, 2'147'484'000'000'000}, // no 32-bit overflow
    };
    for (const Case& c : cases) {
        ManualClock clock(c.step_ns);
        clock.now = 123'456'789;
        platform::Machine m = platform::installed();
        m.clock = &clock;
        platform::install(m);
        busy_delay_ms(c.n);
        EXPECT_EQ(clock.reads, c.reads) << "busy_delay_ms(" << c.n << ") at " << c.step_ns << " ns a reading";
        EXPECT_EQ(clock.now - c.step_ns - 123'456'789, c.waited_ns) << "busy_delay_ms(" << c.n << ")";
        EXPECT_EQ(clock.sleeps, 0u) << "busy_delay_ms(" << c.n << ")";
    }
}

// Readings given one by one: the wait ends at the first that is n - 1 ms or more after the first.
// This clock cannot sleep, so delay_ms polls it as busy_delay_ms does.
class ScriptedClock : public platform::Clock {
public:
    explicit ScriptedClock(std::vector<std::int64_t> readings) : readings_(std::move(readings)) {}
    std::int64_t now_ns() override { return used < readings_.size() ? readings_[used++] : (++used, INT64_MAX / 2); }
    std::size_t used = 0;

private:
    std::vector<std::int64_t> readings_;
};

TEST_F(TimingTest, DelayEndsExactlyAtItsLengthAndNotBefore)
{
    loops_per_ms = 1;
    struct Case {
        std::vector<std::int64_t> readings;
        std::size_t used;
    };
    const Case cases[] = {
        {{1000, 1000, 2000, 4'000'999, 4'001'000, 4'001'001}, 5}, // 4 ms to the nanosecond
        {{1000, 4'000'999, 9'000'000, 9'000'001}, 3},
        {{0, 0, 0, 0, 3'999'999, 4'000'000}, 6}, // a clock that stands still holds the wait
    };
    for (const Delay& d : both_delays)
        for (const Case& c : cases) {
            ScriptedClock clock(c.readings);
            platform::Machine m = platform::installed();
            m.clock = &clock;
            platform::install(m);
            d.wait(5);
            EXPECT_EQ(clock.used, c.used) << d.name << ", readings from " << c.readings.front();
        }
}

// Tone events stamped with the machine's time, looked at without reading the clock.
class TimedSpeaker : public platform::Speaker {
public:
    explicit TimedSpeaker(ManualClock& clock) : clock_(clock) {}
    void tone(unsigned hz) override { events.push_back({hz, clock_.now}); }
    void off() override { events.push_back({0, clock_.now}); }
    void bell() override {}
    struct Event {
        unsigned hz;
        std::int64_t at;
    };
    std::vector<Event> events;

private:
    ManualClock& clock_;
};

TEST_F(TimingTest, BeepsSoundTheirTonesForTheirStatedLengths)
{
    loops_per_ms = 1;
    TimedSpeaker speaker(machine.clock);
    platform::Machine m = platform::installed();
    m.speaker = &speaker;
    platform::install(m);
    error_beep();
    short_beep();
    ASSERT_EQ(speaker.events.size(), 9u);
    const unsigned hz[] = {800, 100, 0, 800, 100, 0, 0, 2000, 0};
    // Each delay of n ms lasts n - 1 ms, and one microsecond more: the step of this clock past
    // its last reading. Nothing else between two tones reads the clock.
    const std::int64_t after_ns[] = {0, 19'001'000, 49'001'000, 0, 19'001'000, 49'001'000, 0, 0, 99'001'000};
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(speaker.events[i].hz, hz[i]) << "event " << i;
        if (i > 0) {
            EXPECT_EQ(speaker.events[i].at - speaker.events[i - 1].at, after_ns[i]) << "event " << i;
        }
    }
    EXPECT_EQ(speaker.events[6].at - speaker.events[0].at, 136'004'000) << "the whole error beep";
    EXPECT_EQ(machine.clock.sleeps, 5u) << "every tone's length is slept through";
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

TEST_F(TimingTest, BeepsBeforeCalibrationAreClicks)
{
    error_beep();
    short_beep();
    EXPECT_EQ(machine.clock.reads, 0u);
    EXPECT_EQ(machine.speaker.events.size(), 9u);
}

TEST_F(TimingTest, TimerRateWritesTheDivisorLowByteFirst)
{
    set_timer_rate(16);
    set_timer_rate(1);
    EXPECT_EQ(machine.ports.outs(), (std::vector<PortAccess>{{true, 0x43, 0x36},
                                                             {true, 0x40, 0x00},
                                                             {true, 0x40, 0x10},
                                                             {true, 0x43, 0x36},
                                                             {true, 0x40, 0x00},
                                                             {true, 0x40, 0x00}}));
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
    // The PC's timer model and the delays read this clock; IRQ0 paces calibration on real time.
    static inline ManualClock clock{1000};
    static inline testing_support::RecordingSpeaker speaker;
    static inline testing_support::ThrowingProcess process;
    static inline std::vector<PortAccess> timer_writes;
    static inline double calibration_ms = 0;
    static inline std::uint32_t irqs_before = 0, eois_before = 0, irqs = 0, eois = 0;
    static inline std::int64_t calibrated_loops = 0;
};

TEST_F(CalibrationTest, RunsTheTimerSixteenTimesFasterAndPutsItBack)
{
    EXPECT_EQ(timer_writes, (std::vector<PortAccess>{{true, 0x43, 0x36},
                                                     {true, 0x40, 0x00},
                                                     {true, 0x40, 0x10},
                                                     {true, 0x43, 0x36},
                                                     {true, 0x40, 0x00},
                                                     {true, 0x40, 0x00}}));
    EXPECT_EQ(pc->timer_divisor(), 65536u);
    EXPECT_EQ(pc->get_timer_vector(), &previous_handler) << "the previous vector is back";
    EXPECT_EQ(static_cast<platform::InterruptHandler>(saved_timer_vector), &previous_handler);
    EXPECT_TRUE(pc->disable()) << "interrupts are enabled again";
    pc->enable();
    // 292 ticks of 4096 clocks at 1,193,182 Hz: the timer cannot be early, only late. How late
    // depends on the machine's load, so no upper bound here: bench/delay_accuracy prints how
    // long calibration takes.
    EXPECT_GE(calibration_ms, 292 * 4096 * 1000.0 / 1193182 - 1);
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

TEST_F(CalibrationTest, CalibratedDelaysWaitOnTheMachineClock)
{
    ASSERT_GT(calibrated_loops, 0);
    std::uint64_t before = clock.reads;
    std::int64_t start = clock.now;
    busy_delay_ms(201);
    EXPECT_EQ(clock.reads - before, 200'001u) << "200 ms of one-microsecond readings, and the first";
    EXPECT_EQ(clock.now - start, 200'001'000);
    before = clock.reads;
    start = clock.now;
    const std::uint64_t sleeps = clock.sleeps;
    delay_ms(201);
    EXPECT_EQ(clock.reads - before, 3u) << "asleep: the first reading, one before the sleep and one after";
    EXPECT_EQ(clock.sleeps - sleeps, 1u);
    EXPECT_EQ(clock.now - start, 200'001'000);
}

} // namespace
