// The real-port backend against ordinary files standing in for /dev/port and /proc/ioports:
// accesses land at the port's offset, only the first access's block is reached, and a block a
// driver has claimed is refused.
#include "platform/ioports/dev_port.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using platform::ioports::Claim;
using platform::ioports::DevPortBus;
using platform::ioports::DevPortPaths;

namespace {

constexpr std::size_t port_file_size = 0x400;
std::uint8_t pattern(std::size_t offset) { return static_cast<std::uint8_t>(offset * 7 + 1); }

// A typical PC's list: bus windows, legacy devices, a serial port and video.
constexpr const char* typical_ioports = "0000-0cf7 : PCI Bus 0000:00\n"
                                        "  0000-001f : dma1\n"
                                        "  0020-0021 : pic1\n"
                                        "  0040-0043 : timer0\n"
                                        "  0060-0060 : keyboard\n"
                                        "  02f8-02ff : serial\n"
                                        "  03c0-03df : vga+\n"
                                        "  03f8-03ff : serial\n"
                                        "0cf8-0cff : PCI conf1\n"
                                        "0d00-ffff : PCI Bus 0000:00\n"
                                        "  e000-efff : PCI Bus 0000:01\n";

class DevPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/vx420-devport-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        paths.port = (dir / "port").string();
        paths.ioports = (dir / "ioports").string();
        paths.lockdown = (dir / "lockdown").string();
        std::vector<std::uint8_t> bytes(port_file_size);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = pattern(i);
        write(paths.port, std::string(bytes.begin(), bytes.end()));
        write(paths.ioports, typical_ioports);
    }
    void TearDown() override { fs::remove_all(dir); }
    static void write(const std::string& path, const std::string& text)
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << text;
    }
    std::vector<std::uint8_t> port_file()
    {
        std::ifstream f(paths.port, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    std::unique_ptr<DevPortBus> open()
    {
        std::string error;
        auto bus = DevPortBus::open(paths, error);
        EXPECT_NE(bus, nullptr) << error;
        return bus;
    }
    fs::path dir;
    DevPortPaths paths;
};

TEST_F(DevPort, AccessesLandAtThePortsOffset)
{
    auto bus = open();
    EXPECT_EQ(bus->in(0x300), pattern(0x300));
    EXPECT_EQ(bus->in(0x30B), pattern(0x30B));
    bus->out(0x303, 0x9B);
    bus->out(0x30A, 0x60);
    const auto bytes = port_file();
    ASSERT_EQ(bytes.size(), port_file_size);
    EXPECT_EQ(bytes[0x303], 0x9B);
    EXPECT_EQ(bytes[0x30A], 0x60);
    EXPECT_EQ(bytes[0x302], pattern(0x302));
    EXPECT_EQ(bus->block(), 0x300);
    EXPECT_EQ(bus->report(), "");
}

TEST_F(DevPort, OnlyTheBlockOfTheFirstAccessIsReached)
{
    auto bus = open();
    EXPECT_EQ(bus->in(0x20F), pattern(0x20F)); // chooses 0x200-0x20F
    EXPECT_EQ(bus->in(0x210), 0xFF);
    EXPECT_EQ(bus->in(0x1FF), 0xFF);
    bus->out(0x300, 0x00);
    bus->out(0x43, 0x36);
    const auto bytes = port_file();
    EXPECT_EQ(bytes[0x300], pattern(0x300)) << "a write outside the block is dropped";
    EXPECT_EQ(bytes[0x43], pattern(0x43));
    EXPECT_EQ(bus->report(),
              "vx420dg: refused 4 accesses outside the board's block 0x200-0x20F (512-527) (the first at 0x210)\n");
}

TEST_F(DevPort, ABlockClaimedByADriverIsRefused)
{
    auto bus = open();
    EXPECT_EQ(bus->in(0x3C0), 0xFF);
    bus->out(0x3C3, 0x80);
    EXPECT_EQ(port_file()[0x3C3], pattern(0x3C3));
    EXPECT_EQ(bus->report(), "vx420dg: refused the I/O block 0x3C0-0x3CF (960-975): " + paths.ioports +
                                 " shows 0x3C0-0x3DF (960-991) claimed by \"vga+\"; its reads gave 0xFF and its "
                                 "writes were dropped\n");
}

TEST_F(DevPort, BlockRules)
{
    struct Case {
        std::uint16_t first_access;
        bool refused;
    };
    const std::vector<Case> cases{
        {0x300, false}, {0x200, false}, {0x3F0, true},  // 03f8 serial shares the block
        {0x3D0, true},  {0x2F0, true},  {0x3E0, false}, // 0x3E0-0x3EF lies between vga+ and serial
        {0x3B5, false}, // the block of 0x3B5 is 0x3B0-0x3BF
    };
    for (const Case& c : cases) {
        auto bus = open();
        const std::uint8_t got = bus->in(c.first_access);
        EXPECT_EQ(got, c.refused ? 0xFF : pattern(c.first_access)) << std::hex << c.first_access;
        EXPECT_EQ(bus->report().find("refused the I/O block") != std::string::npos, c.refused)
            << std::hex << c.first_access;
    }
}

TEST_F(DevPort, UnreadableClaimsListIsReported)
{
    fs::remove(paths.ioports);
    auto bus = open();
    EXPECT_EQ(bus->in(0x300), pattern(0x300));
    EXPECT_NE(bus->report().find("could not read " + paths.ioports), std::string::npos) << bus->report();
}

TEST_F(DevPort, ReadsPastTheEndOfTheStandInGiveFF)
{
    write(paths.port, std::string(0x301, '\0'));
    auto bus = open();
    EXPECT_EQ(bus->in(0x300), 0x00);
    EXPECT_EQ(bus->in(0x301), 0xFF);
}

TEST_F(DevPort, OpenFailureNamesThePathAndTheReason)
{
    paths.port = (dir / "missing").string();
    std::string error;
    EXPECT_EQ(DevPortBus::open(paths, error), nullptr);
    EXPECT_EQ(error.rfind("cannot open " + paths.port + ": ", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
}

TEST(DevPortOpenFailure, SaysWhyInOneLine)
{
    using platform::ioports::describe_open_failure;
    struct Case {
        int err;
        bool root;
        const char* lockdown;
        const char* expected;
    };
    const std::vector<Case> cases{
        {EACCES, false, "", "need root (or the CAP_SYS_RAWIO capability)"},
        {EPERM, false, "[none] integrity confidentiality\n", "need root"},
        {EPERM, true, "", "lacks the CAP_SYS_RAWIO capability"},
        {EPERM, true, "none [integrity] confidentiality\n", "lockdown mode (integrity)"},
        {EPERM, false, "none integrity [confidentiality]\n", "lockdown mode (confidentiality)"},
        {ENOENT, true, "", "no port device"},
    };
    for (const Case& c : cases) {
        const std::string text = describe_open_failure("/dev/port", c.err, c.root, c.lockdown);
        EXPECT_EQ(text.rfind("cannot open /dev/port: ", 0), 0u) << text;
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    }
}

TEST(IoportsList, ParsesClaimsAndLeavesOutBusWindows)
{
    const auto claims = platform::ioports::parse_ioports("0000-0cf7 : PCI Bus 0000:00\n"
                                                         "  0070-0077 : rtc0\n"
                                                         "garbage line\n"
                                                         "  zz00-0010 : bad\n"
                                                         "  0300-02ff : backwards\n"
                                                         "    03F8-03FF : serial\r\n"
                                                         "  0a00-0a0f : pnp 00:04\n"
                                                         "1-2 :\n"
                                                         "123456789-fffffffff : too long\n");
    EXPECT_EQ(claims, (std::vector<Claim>{{0x70, 0x77, "rtc0"}, {0x3F8, 0x3FF, "serial"}, {0xA00, 0xA0F, "pnp 00:04"}}));
    EXPECT_EQ(platform::ioports::claim_over(claims, 0x3F0, 0x3FF), (Claim{0x3F8, 0x3FF, "serial"}));
    EXPECT_EQ(platform::ioports::claim_over(claims, 0x3E0, 0x3EF), std::nullopt);
}

} // namespace
