// The 8254 on the machine's clock as the bus carries it: each access happens at the clock's
// time (or at the end of the access before it) and returns only when the clock has reached its
// end, so the host's next reading already includes the bus time.
#include "platform/pit8254/timed_pit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Stands still except where a wait moves it, and keeps every wait it was asked for.
struct WaitingClock final : platform::Clock {
    std::int64_t now_ns() override { return now; }
    void wait_until_ns(std::int64_t t_ns) override
    {
        waits.push_back(t_ns);
        if (now < t_ns) now = t_ns;
    }
    std::int64_t now = 1'000'000;
    std::vector<std::int64_t> waits;
};

TEST(TimedPit, AnAccessReturnsWhenTheClockHasReachedItsEnd)
{
    WaitingClock clock;
    // 1 MHz: one input clock a microsecond, the length of an access.
    platform::pit8254::TimedPit pit(clock, 1'000'000);
    const std::int64_t start = clock.now;
    pit.write(3, 0x34); // counter 0, low then high byte, mode 2
    pit.write(0, 100);
    pit.write(0, 0);
    EXPECT_EQ(clock.waits, (std::vector<std::int64_t>{start + 1000, start + 2000, start + 3000}));
    EXPECT_EQ(clock.now, start + 3000) << "three accesses, a microsecond each";

    // The high byte went in at clock 2 and the count loads on clock 3; the latch, 500 us after
    // the third access ended, happens at its own start, clock 503: 500 steps, five whole periods
    // of 100, read 100. One microsecond later it would read 99.
    clock.now += 500'000;
    pit.write(3, 0x00);
    const unsigned low = pit.read(0);
    EXPECT_EQ(pit.read(0) << 8 | low, 100u);
    pit.write(3, 0x00);
    const unsigned later = pit.read(0);
    EXPECT_EQ(pit.read(0) << 8 | later, 97u) << "three accesses later";
    EXPECT_EQ(clock.now, start + 3000 + 500'000 + 6000);
}

} // namespace
