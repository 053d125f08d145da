// The simulated PC: port decoding, channel 0 programming and counting on the machine's clock,
// IRQ0 armed from channel 0's next output edge and delivered as a real interruption of the main
// thread, masking that makes a tick wait, the end of interrupt and the timer's removal.
#include "platform/pc/pc.h"
#include "support/test_machine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using platform::pc::SimulatedPc;
using testing_support::PortAccess;
using Clock = std::chrono::steady_clock;

SimulatedPc* the_pc = nullptr;
std::atomic<int> ticks{0};
std::atomic<int> foreign_thread_ticks{0};

// A vector as a test installs it: counts, checks where it runs, acknowledges the controller.
void counting_handler()
{
    ticks.fetch_add(1, std::memory_order_relaxed);
    if (gettid() != the_pc->processor_thread()) foreign_thread_ticks.fetch_add(1, std::memory_order_relaxed);
    the_pc->out(0x20, 0x20);
}

void spin_for(std::chrono::milliseconds span)
{
    const auto end = Clock::now() + span;
    while (Clock::now() < end) {}
}

// Spins until the handler has counted n ticks or the deadline passes; returns the time taken.
double wait_for_ticks(int n, std::chrono::seconds deadline = std::chrono::seconds(5))
{
    const auto start = Clock::now();
    while (ticks.load() < n && Clock::now() - start < deadline) {}
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void program_channel0(SimulatedPc& pc, std::uint8_t control, std::initializer_list<std::uint8_t> bytes)
{
    pc.out(0x43, control);
    for (auto b : bytes) pc.out(0x40, b);
}

int posix_timers_of_process()
{
    std::ifstream f("/proc/self/timers");
    if (!f) return -1;
    int n = 0;
    for (std::string line; std::getline(f, line);)
        if (line.rfind("ID:", 0) == 0) ++n;
    return n;
}

class SimulatedPcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        the_pc = &pc;
        ticks = 0;
        foreign_thread_ticks = 0;
    }
    void TearDown() override { the_pc = nullptr; }
    testing_support::ManualClock clock; // the model's time; IRQ0 itself comes on real time
    SimulatedPc pc{clock};
};

TEST_F(SimulatedPcTest, UnansweredPortsReadFFAndDevicesSeeOnlyTheirRange)
{
    testing_support::RecordingPorts board;
    board.answer_always(0x301, 0x5A);
    pc.attach(0x300, 0x30F, &board);

    EXPECT_EQ(pc.in(0x2FF), 0xFF);
    EXPECT_EQ(pc.in(0x310), 0xFF);
    EXPECT_EQ(pc.in(0x301), 0x5A);
    pc.out(0x30F, 0x12);
    pc.out(0x310, 0x34); // nobody answers: dropped
    pc.out(0x2FF, 0x56);
    EXPECT_EQ(board.log, (std::vector<PortAccess>{{false, 0x301, 0x5A}, {true, 0x30F, 0x12}}));
}

TEST_F(SimulatedPcTest, ThePcsOwnPortsAreNeverPassedToADevice)
{
    testing_support::RecordingPorts everything;
    pc.attach(0x0000, 0xFFFF, &everything);
    pc.out(0x20, 0x20);
    program_channel0(pc, 0x36, {0x00, 0x00});
    pc.in(0x40);
    pc.out(0x61, 0x03); // not the PC's: the device has it
    EXPECT_EQ(everything.log, (std::vector<PortAccess>{{true, 0x61, 0x03}}));
}

TEST_F(SimulatedPcTest, EndOfInterruptIsCountedOnlyForTheEoiByte)
{
    const auto before = pc.eoi_count();
    pc.out(0x20, 0x20);
    pc.out(0x20, 0x0B); // not an EOI
    pc.out(0x20, 0x20);
    EXPECT_EQ(pc.eoi_count() - before, 2u);
}

TEST_F(SimulatedPcTest, TapSeesTimerWritesInOrderAndNothingElse)
{
    std::vector<PortAccess> seen;
    pc.set_timer_tap([&](std::uint16_t port, std::uint8_t value) { seen.push_back({true, port, value}); });
    pc.out(0x43, 0x36);
    pc.out(0x20, 0x20);
    pc.out(0x40, 0x00);
    pc.out(0x300, 0x01);
    pc.out(0x40, 0x10);
    EXPECT_EQ(seen, (std::vector<PortAccess>{{true, 0x43, 0x36}, {true, 0x40, 0x00}, {true, 0x40, 0x10}}));
    EXPECT_EQ(pc.timer_divisor(), 4096u);
}

TEST_F(SimulatedPcTest, Channel0TakesItsCountByTheAccessModeOfTheControlWord)
{
    EXPECT_EQ(pc.timer_divisor(), 65536u) << "power-on divisor";
    // Mode 1 waits for a gate edge that never comes, so these counts raise no interrupts.
    struct Case {
        std::uint8_t control;
        std::vector<std::uint8_t> bytes;
        std::uint32_t divisor;
    };
    const Case cases[] = {
        {0x32, {0x34, 0x12}, 0x1234}, // low then high
        {0x12, {0x80}, 0x80},         // low byte only
        {0x22, {0x20}, 0x2000},       // high byte only
        {0x32, {0x00, 0x00}, 65536},  // 0 counts as 65536
        {0x32, {0x10}, 65536},        // half a count: not loaded yet
    };
    for (const Case& c : cases) {
        pc.out(0x43, c.control);
        for (auto b : c.bytes) pc.out(0x40, b);
        EXPECT_EQ(pc.timer_divisor(), c.divisor) << "control 0x" << std::hex << int(c.control);
    }
    pc.out(0x40, 0x00); // completes the half-written count of the last case: 0x0010
    EXPECT_EQ(pc.timer_divisor(), 0x0010u);
}

TEST_F(SimulatedPcTest, Channel0CountsTheMachineClockAndALatchFreezesIt)
{
    auto read16 = [&] {
        const unsigned low = pc.in(0x40);
        return low | unsigned(pc.in(0x40)) << 8;
    };
    // Each access takes 1 us of the bus: the power-on programming took 0-2 us, these bytes take
    // 3-5 us, and clock 6 (the first after the last byte) moves the count in.
    program_channel0(pc, 0x34, {0x00, 0x00}); // mode 2, 65536
    clock.now = 10'000'000;
    pc.out(0x43, 0x00); // 10 ms: 11,931 whole clocks of 1,193,182 Hz
    clock.now = 20'000'000;
    pc.out(0x43, 0x00); // a second latch before the first is read is ignored
    EXPECT_EQ(read16(), 65536u - (11931 - 6));
    pc.out(0x43, 0x00); // 20.003 ms, after the three accesses before it: clock 23,867
    EXPECT_EQ(read16(), 65536u - (23867 - 6));
    // Unlatched, the count reads as it stands: the low byte at 20.006 ms (clock 23,870), the
    // high one a microsecond later, one clock on, still in the same high byte.
    EXPECT_EQ(read16(), 65536u - (23870 - 6));
    EXPECT_EQ(pc.in(0x43), 0xFF) << "the control word register cannot be read";
}

TEST_F(SimulatedPcTest, Irq0IsArmedFromChannel0sNextOutputEdge)
{
    using Setting = std::pair<std::int64_t, std::int64_t>; // first interrupt, period
    auto armed = [&] { return Setting(pc.irq0_setting().first_ns, pc.irq0_setting().period_ns); };
    // The interrupt controller takes OUT's rising edge. Power-on: mode 3 at 65,536 clocks,
    // written at 0-2 us (1 us an access) and moved in at clock 3; OUT rises a period later.
    EXPECT_EQ(armed(), Setting(54'927'916, 54'925'401));

    clock.now = 1'000'000;
    // Mode 2, 1000, written at 1.000-1.002 ms (clock 1195.6): moved in at clock 1196, OUT falls
    // at 2195 and rises at 2196.
    program_channel0(pc, 0x34, {0xE8, 0x03});
    EXPECT_EQ(armed(), Setting(1'840'457, 838'095));

    clock.now = 1'500'000; // clock 1789: the element is at 407
    pc.out(0x40, 0xF4);
    pc.out(0x40, 0x01); // a new count of 500 ends the period under way first
    EXPECT_EQ(armed(), Setting(1'840'457, 419'048));

    clock.now = 1'900'000;
    pc.out(0x43, 0x00); // a latch command does not reprogram the channel
    pc.out(0x43, 0x74); // nor does a control word for channel 1
    pc.out(0x41, 0x10);
    pc.out(0x41, 0x00);
    EXPECT_EQ(armed(), Setting(1'840'457, 419'048));

    clock.now = 2'000'000; // clock 2386
    pc.out(0x43, 0x30);    // mode 0: stopped until its count is written
    EXPECT_EQ(armed(), Setting(0, 0));
    // 16, written at 2.001-2.003 ms: clock 2390 moves it in, OUT rises 16 clocks later, once.
    program_channel0(pc, 0x30, {0x10, 0x00});
    EXPECT_EQ(armed(), Setting(2'016'457, 0));

    program_channel0(pc, 0x32, {0x10, 0x00}); // mode 1 waits for a gate edge that never comes
    EXPECT_EQ(armed(), Setting(0, 0));
}

TEST_F(SimulatedPcTest, PowersOnWithTheBiosHandlerAtAbout18Ticks)
{
    EXPECT_EQ(pc.get_timer_vector(), &SimulatedPc::bios_timer_handler);
    const auto start = Clock::now();
    while (pc.bios_ticks() < 3 && Clock::now() - start < std::chrono::seconds(5)) {}
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_GE(pc.bios_ticks(), 3u);
    EXPECT_GE(s, 2 * 65536.0 / 1193182); // at least two whole periods of 54.9 ms
    EXPECT_EQ(pc.eoi_count(), pc.bios_ticks()) << "the BIOS handler acknowledges every tick";
    EXPECT_EQ(pc.irq_count(), pc.bios_ticks());
}

TEST_F(SimulatedPcTest, ProgrammedRateDrivesIrq0InTheMainThreadOnly)
{
    std::atomic<bool> stop{false};
    std::thread other([&] {
        while (!stop) {}
    });
    pc.set_timer_vector(&counting_handler);
    program_channel0(pc, 0x36, {0x9C, 0x2E}); // 11932: 100 Hz
    EXPECT_EQ(pc.timer_divisor(), 11932u);
    const double s = wait_for_ticks(21);
    stop = true;
    other.join();
    ASSERT_GE(ticks.load(), 21);
    EXPECT_GE(s, 20 * 11932.0 / 1193182 - 0.001) << "never faster than programmed";
    EXPECT_LT(s, 1.0);
    EXPECT_EQ(foreign_thread_ticks.load(), 0);
    EXPECT_EQ(pc.bios_ticks(), 0u) << "the previous vector is out of the way";
}

TEST_F(SimulatedPcTest, OneShotModeInterruptsOnce)
{
    pc.set_timer_vector(&counting_handler);
    program_channel0(pc, 0x30, {0x9C, 0x2E}); // mode 0, 10 ms
    spin_for(std::chrono::milliseconds(80));
    EXPECT_EQ(ticks.load(), 1);
}

TEST_F(SimulatedPcTest, DisabledInterruptsMakeATickWaitUntilEnabled)
{
    pc.set_timer_vector(&counting_handler);
    program_channel0(pc, 0x36, {0xA9, 0x04}); // 1193: 1 kHz
    ASSERT_GE(wait_for_ticks(3), 0.0);
    ASSERT_GE(ticks.load(), 3);

    EXPECT_TRUE(pc.disable()) << "were enabled";
    EXPECT_FALSE(pc.disable()) << "already disabled";
    const int before = ticks.load();
    spin_for(std::chrono::milliseconds(30));
    EXPECT_EQ(ticks.load(), before) << "no tick while disabled";
    pc.enable();
    const int after = ticks.load(); // the waiting tick is taken as the mask opens
    EXPECT_EQ(after, before + 1) << "one tick waited, the others were lost as on the PIC";
    program_channel0(pc, 0x36, {0x00, 0x00});
}

TEST_F(SimulatedPcTest, StopDeletesTheTimerAndNoTickFollows)
{
    const int timers_with_pc = posix_timers_of_process();
    pc.set_timer_vector(&counting_handler);
    program_channel0(pc, 0x36, {0xA9, 0x04}); // 1 kHz
    wait_for_ticks(2);
    pc.stop();
    const int after_stop = ticks.load();
    spin_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ticks.load(), after_stop);
    if (timers_with_pc >= 0) {
        EXPECT_EQ(posix_timers_of_process(), timers_with_pc - 1);
    }
    EXPECT_TRUE(pc.disable()) << "interrupts left enabled";
    pc.enable();
}

TEST(SimulatedPcLifetime, DestroyingThePcDeletesItsTimer)
{
    testing_support::ManualClock clock;
    const int before = posix_timers_of_process();
    if (before < 0) GTEST_SKIP() << "no /proc/self/timers here";
    {
        SimulatedPc pc(clock);
        EXPECT_EQ(posix_timers_of_process(), before + 1);
    }
    EXPECT_EQ(posix_timers_of_process(), before);
    SimulatedPc again(clock); // a new PC may follow the old one
    EXPECT_EQ(again.get_timer_vector(), &SimulatedPc::bios_timer_handler);
}

} // namespace
