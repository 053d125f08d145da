// The board's register operations: the exact port traffic they cause and the port state they keep.
#include "board/registers.h"
#include "support/test_machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testing_support;

namespace {

class Registers : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_system();
        machine.install();
        base_address = 768;
        set_port_addresses();
    }
    static PortAccess out(std::uint16_t port, std::uint8_t value) { return {true, port, value}; }
    static PortAccess in(std::uint16_t port, std::uint8_t value) { return {false, port, value}; }
    TestMachine machine;
};

TEST_F(Registers, PortAddressesFollowTheBaseAddress)
{
    for (std::uint16_t base : {512, 768, 1008}) {
        base_address = base;
        set_port_addresses();
        EXPECT_EQ(board_ports.ppi_base, base);
        EXPECT_EQ(board_ports.ppi_control, base + 3);
        EXPECT_EQ(board_ports.counter_base, base + 8);
        EXPECT_EQ(board_ports.timer_control, base + 11);
    }
    EXPECT_TRUE(machine.ports.log.empty()) << "deriving addresses touches no port";
}

TEST_F(Registers, BitMasksArePowersOfTwo)
{
    for (std::size_t i = 0; i < bit_masks.size(); ++i) EXPECT_EQ(bit_masks[i], 1u << i) << i;
}

TEST_F(Registers, FormatBinary)
{
    struct Case {
        std::uint16_t value;
        int digits;
        std::string expected;
    };
    const std::vector<Case> cases{
        {5, 8, "00000101"},          {511, 8, "11111111"}, {0x1234, 0, ""},
        {0xA5, 8, "10100101"},       {0, 8, "00000000"},   {0xFFFF, 12, "111111111111"},
        {0x800, 12, "100000000000"}, {6, 3, "110"},        {1, 1, "1"},
    };
    for (const auto& c : cases) {
        char text[16];
        std::fill(std::begin(text), std::end(text), '#');
        format_binary(c.value, c.digits, text);
        EXPECT_EQ(std::string(text), c.expected) << "value " << c.value << ", " << c.digits << " digits";
        EXPECT_EQ(text[c.digits + 1], '#') << "writes nothing past the NUL";
    }
}

TEST_F(Registers, CounterLoadWritesModeTwoWordThenLowThenHigh)
{
    counter_load(2, 60000);
    EXPECT_EQ(machine.ports.log, (std::vector<PortAccess>{out(779, 0xB4), out(778, 0x60), out(778, 0xEA)}));
}

TEST_F(Registers, CountersResetLoadsZeroIntoEachCounterInOrder)
{
    counters_reset();
    EXPECT_EQ(machine.ports.log, (std::vector<PortAccess>{
                                     out(779, 0x34),
                                     out(776, 0x00),
                                     out(776, 0x00),
                                     out(779, 0x74),
                                     out(777, 0x00),
                                     out(777, 0x00),
                                     out(779, 0xB4),
                                     out(778, 0x00),
                                     out(778, 0x00),
                                 }));
}

TEST_F(Registers, CounterReadLatchesThenReadsLowAndHighBackToBack)
{
    machine.ports.answer(777, {0x34, 0xC2}); // 0xC234 = 49716, above 32767
    const std::uint16_t count = counter_read(1);
    EXPECT_EQ(count, 49716u);
    EXPECT_EQ(machine.ports.log, (std::vector<PortAccess>{out(779, 0x40), in(777, 0x34), in(777, 0xC2)}));

    machine.ports.log.clear();
    machine.ports.answer(778, {0xFF, 0xFF});
    EXPECT_EQ(counter_read(2), 65535u);
    EXPECT_EQ(machine.ports.log.front(), out(779, 0x80));
}

TEST_F(Registers, ConfigurePpiModeWords)
{
    struct Case {
        PortMode a, b, c;
        std::uint8_t word;
    };
    const std::vector<Case> cases{
        {PortMode::OUTPUT, PortMode::OUTPUT, PortMode::OUTPUT, 0x80},
        {PortMode::OUTPUT, PortMode::OUTPUT, PortMode::INPUT, 0x89},
        {PortMode::OUTPUT, PortMode::INPUT, PortMode::OUTPUT, 0x82},
        {PortMode::OUTPUT, PortMode::INPUT, PortMode::INPUT, 0x8B},
        {PortMode::INPUT, PortMode::OUTPUT, PortMode::OUTPUT, 0x90},
        {PortMode::INPUT, PortMode::OUTPUT, PortMode::INPUT, 0x99},
        {PortMode::INPUT, PortMode::INPUT, PortMode::OUTPUT, 0x92},
        {PortMode::INPUT, PortMode::INPUT, PortMode::INPUT, 0x9B},
        // Locked ports keep the direction of their unlocked twin, port C included.
        {PortMode::LOCKED_OUTPUT, PortMode::LOCKED_INPUT, PortMode::LOCKED_OUTPUT, 0x82},
        {PortMode::LOCKED_INPUT, PortMode::LOCKED_OUTPUT, PortMode::LOCKED_INPUT, 0x99},
        {PortMode::LOCKED_OUTPUT, PortMode::LOCKED_OUTPUT, PortMode::LOCKED_OUTPUT, 0x80},
        {PortMode::LOCKED_INPUT, PortMode::LOCKED_INPUT, PortMode::LOCKED_INPUT, 0x9B},
        {PortMode::LOCKED_INPUT, PortMode::OUTPUT, PortMode::LOCKED_INPUT, 0x99},
        {PortMode::INPUT, PortMode::LOCKED_INPUT, PortMode::OUTPUT, 0x92},
    };
    for (const auto& c : cases) {
        machine.ports.log.clear();
        configure_ppi(c.a, c.b, c.c);
        EXPECT_EQ(machine.ports.log, (std::vector<PortAccess>{out(771, c.word)}))
            << "modes " << int(c.a) << "," << int(c.b) << "," << int(c.c);
    }
}

TEST_F(Registers, ConfigurePpiClearsPortValues)
{
    ppi_write(0, 0x11);
    ppi_write(1, 0x22);
    machine.ports.answer(770, {0x33});
    ppi_read(2);
    ASSERT_EQ(port_values, (std::array<std::uint8_t, 3>{0x11, 0x22, 0x33}));
    configure_ppi(PortMode::INPUT, PortMode::INPUT, PortMode::INPUT);
    EXPECT_EQ(port_values, (std::array<std::uint8_t, 3>{0, 0, 0}));
}

TEST_F(Registers, PpiWriteStoresAndWritesWhateverTheMode)
{
    port_modes = {PortMode::INPUT, PortMode::LOCKED_INPUT, PortMode::INPUT};
    ppi_write(1, 0xA5);
    EXPECT_EQ(port_values[1], 0xA5);
    EXPECT_EQ(port_values[0], 0);
    EXPECT_EQ(port_values[2], 0);
    EXPECT_EQ(machine.ports.log, (std::vector<PortAccess>{out(769, 0xA5)}));
}

TEST_F(Registers, PpiReadReadsOnceAndStores)
{
    machine.ports.answer(768, {0x5A});
    machine.ports.answer(770, {0x81});
    EXPECT_EQ(ppi_read(0), 0x5A);
    EXPECT_EQ(ppi_read(2), 0x81);
    EXPECT_EQ(port_values, (std::array<std::uint8_t, 3>{0x5A, 0, 0x81}));
    EXPECT_EQ(machine.ports.log, (std::vector<PortAccess>{in(768, 0x5A), in(770, 0x81)}));
}

} // namespace
