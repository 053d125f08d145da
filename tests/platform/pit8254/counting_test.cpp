// The 8254 model's register interface: latching, byte order, mode 2 counting, the largest count,
// a new count taken at the end of the period, single-byte access and read-back, one clock pulse
// at a time.
#include "platform/pit8254/pit8254.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The chip alone, its registers 0 to 2 the counters and 3 the control word register: the
// test hands it clock pulses one step at a time.
struct PitRig {
    void ticks(std::uint64_t n) { pit.advance(n); }
    void load(int counter, std::uint16_t count, std::uint8_t mode = 2)
    {
        pit.write(3, static_cast<std::uint8_t>(counter << 6 | 0x30 | mode << 1));
        pit.write(counter, static_cast<std::uint8_t>(count & 0xFF));
        pit.write(counter, static_cast<std::uint8_t>(count >> 8));
    }
    void latch(int counter) { pit.write(3, static_cast<std::uint8_t>(counter << 6)); }
    std::uint16_t read16(int counter)
    {
        const unsigned low = pit.read(counter);
        return static_cast<std::uint16_t>(pit.read(counter) << 8 | low);
    }
    std::uint16_t latched_count(int counter)
    {
        latch(counter);
        return read16(counter);
    }

    platform::pit8254::Pit8254 pit;
};

TEST(Pit, LatchThenTwoReadsGiveTheCountAtTheLatch)
{
    PitRig rig;
    rig.load(0, 60000);
    rig.ticks(1); // the first clock pulse moves the count into the counter
    EXPECT_EQ(rig.latched_count(0), 60000);
    rig.ticks(1000);
    rig.latch(0);
    rig.ticks(500);
    const std::uint8_t low = rig.pit.read(0);
    rig.ticks(500);
    const std::uint8_t high = rig.pit.read(0);
    EXPECT_EQ(high << 8 | low, 59000) << "the latched count holds until both bytes are read";
    EXPECT_EQ(rig.latched_count(0), 58000) << "after the read-out the latch follows the counter again";
}

TEST(Pit, SecondLatchBeforeTheReadOutIsIgnored)
{
    PitRig rig;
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
    PitRig rig;
    rig.load(2, 0x1234);
    rig.ticks(1);
    rig.latch(2);
    EXPECT_EQ(rig.pit.read(2), 0x34); // low byte out, high still pending
    rig.load(2, 0x4321);              // new control word and count
    rig.ticks(1);
    EXPECT_EQ(rig.read16(2), 0x4321) << "low byte first again, live count, no stale latch";
}

TEST(Pit, ModeTwoCountsDownToOneAndReloads)
{
    PitRig rig;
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
    PitRig rig;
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
    PitRig rig;
    rig.load(0, 100);
    rig.ticks(11); // element 90
    rig.pit.write(0, 10);
    rig.pit.write(0, 0);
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
    PitRig rig;
    rig.pit.write(3, 0x14); // counter 0, low byte only, mode 2
    rig.pit.write(0, 0x50);
    rig.ticks(1);
    EXPECT_EQ(rig.pit.read(0), 0x50);
    EXPECT_EQ(rig.pit.read(0), 0x50) << "every read is the low byte";

    rig.pit.write(3, 0x64); // counter 1, high byte only, mode 2
    rig.pit.write(1, 0x12);
    rig.ticks(1 + 0x100);
    EXPECT_EQ(rig.pit.read(1), 0x11);
}

TEST(Pit, ReadBackLatchesStatusThenCount)
{
    PitRig rig;
    rig.pit.write(3, 0x34); // counter 0, low/high, mode 2: null count until loaded
    rig.pit.write(3, 0xE2); // read-back of counter 0's status only
    EXPECT_EQ(rig.pit.read(0), 0xC0 | 0x30 | 0x04);
    rig.pit.write(0, 0x10);
    rig.pit.write(0, 0x00);
    rig.ticks(4);
    rig.pit.write(3, 0xC2); // count and status
    EXPECT_EQ(rig.pit.read(0), 0x80 | 0x30 | 0x04) << "OUT high, count loaded";
    EXPECT_EQ(rig.read16(0), 13);
}

} // namespace
