// The real-port backend against ordinary files standing in for /dev/port and /proc/ioports:
// accesses land at the port's offset, only the first access's block is reached, a block a
// driver has claimed is refused, and unknown claims let nothing through unless assumed.
#include "platform/host/messages.h"
#include "platform/ioports/dev_port.h"
#include "platform/ioports/guard.h"
#include "platform/ioports/real_board.h"
#include "support/as_user.h"
#include "support/test_machine.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using platform::ioports::Claim;
using platform::ioports::ClaimsGuard;
using platform::ioports::DevPortBus;
using platform::ioports::DevPortPaths;
using platform::ioports::guard_claims;
using platform::ioports::OpenFailure;

namespace {

// Checks the port backend on ordinary files: a 0x400-byte file stands for the port device, so a
// port number is simply an offset into it, and a text file stands for the kernel's claims list.
// The claims are judged first and the resulting guard is handed to the bus. The bus's first access
// then fixes the 16-port block, and report() tells afterwards what was refused. Reads show
// refusals as 0xFF, writes by leaving the file unchanged. The remaining tests cover the messages
// and the parsers behind them.
constexpr std::size_t port_file_size = 0x400;

// The guard judged from the list at path, whether or not it lets the program proceed (a device
// opened behind one that does not refuses every access).
ClaimsGuard judged(const std::string& path, bool assume_unclaimed)
{
    ClaimsGuard guard;
    std::string stop;
    // The result and the stop text are dropped on purpose: only the guard is wanted, and with
    // unknown claims the tests still open a bus behind it.
    guard_claims(path, assume_unclaimed, &guard, &stop);
    return guard;
}

// What the program prints before the screen opens: the guard's notes, then why it stops.
std::string guard_output(const ClaimsGuard& guard, bool proceed, const std::string& stop)
{
    // The notes already carry the program name and line ends, while the stop reason is bare text,
    // so the name and newline are added here.
    return guard.notes + (proceed ? std::string() : "vx420dg: " + stop + "\n");
}
// Gives neighbouring ports different values, so an access that lands one byte off is noticed:
// 0x300 gives 0x01 and 0x301 gives 0x08. The result wraps at 256 and is 0xFF only at offsets
// ending in 0x92, which no test reads, so a read of 0xFF means a refusal or the end of the file.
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
        platform::host::set_program_name("vx420dg"); // the name every line below starts with
        char name[] = "/tmp/vx420-devport-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        paths.port = (dir / "port").string();
        paths.ioports = (dir / "ioports").string();
        // This path, status and kernel_port are only named here; no such files exist until a test
        // creates them, so a failed open finds nothing to read there by default.
        paths.lockdown = (dir / "lockdown").string();
        paths.status = (dir / "status").string();
        paths.kernel_port = (dir / "kernel_port").string();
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
    std::unique_ptr<DevPortBus> open(bool assume_unclaimed = false)
    {
        std::string error;
        // The claims list is read at this moment, so a test that wants another list has to write
        // it before calling open. A null bus is told with EXPECT because ASSERT cannot be used in
        // a function that returns a value.
        auto bus = DevPortBus::open(paths, judged(paths.ioports, assume_unclaimed), &error);
        EXPECT_NE(bus, nullptr) << error;
        return bus;
    }
    fs::path dir;
    DevPortPaths paths;
};

TEST_F(DevPort, AccessesLandAtThePortsOffset)
{
    auto bus = open();
    // This read chooses the block 0x300-0x30F; the accesses that follow stay inside it, so the
    // report is empty.
    EXPECT_EQ(bus->in(0x300), pattern(0x300));
    EXPECT_EQ(bus->in(0x30B), pattern(0x30B));
    bus->out(0x303, 0x9B);
    bus->out(0x30A, 0x60);
    const auto bytes = port_file();
    ASSERT_EQ(bytes.size(), port_file_size);
    EXPECT_EQ(bytes[0x303], 0x9B);
    EXPECT_EQ(bytes[0x30A], 0x60);
    // The byte just below the written one is unchanged: each write touches a single port.
    EXPECT_EQ(bytes[0x302], pattern(0x302));
    EXPECT_EQ(bus->block(), 0x300);
    EXPECT_EQ(bus->report(), "");
}

TEST_F(DevPort, OnlyTheBlockOfTheFirstAccessIsReached)
{
    auto bus = open();
    EXPECT_EQ(bus->in(0x20F), pattern(0x20F)); // chooses 0x200-0x20F
    // One past the block's end, and the next read is one below its start. With the two writes that
    // makes the 4 refusals reported, the first of them at 0x210. No driver claims 0x300, so that
    // write is dropped for being outside the block and for no other reason.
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

// The report speaks as whichever program runs it.
TEST_F(DevPort, ReportLinesStartWithTheRunningProgramsName)
{
    // Replaces the name that SetUp gave; the report has to carry the new one. A single refusal
    // also shows the singular "1 access".
    platform::host::set_program_name("vx420-io");
    auto bus = open();
    EXPECT_EQ(bus->in(0x300), pattern(0x300));
    EXPECT_EQ(bus->in(0x310), 0xFF);
    EXPECT_EQ(bus->report(),
              "vx420-io: refused 1 access outside the board's block 0x300-0x30F (768-783) (the first at 0x310)\n");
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
    // What the program's board check is told, for any block and before any access to it.
    EXPECT_EQ(bus->refusal(0x3D0), "The driver \"vga+\" claims these ports");
    EXPECT_EQ(bus->refusal(0x300), "");

    // A refused block the board check asked for, never touched, is named at the end all the same.
    auto asked = open();
    EXPECT_EQ(asked->refusal(0x3D0), "The driver \"vga+\" claims these ports");
    EXPECT_EQ(asked->block(), 0x3D0);
    EXPECT_EQ(asked->report(), "vx420dg: refused the I/O block 0x3D0-0x3DF (976-991): " + paths.ioports +
                                   " shows 0x3C0-0x3DF (960-991) claimed by \"vga+\"; its reads gave 0xFF and its "
                                   "writes were dropped\n");
    EXPECT_EQ(asked->in(0x3D0), 0xFF);
}

// The trace in front marks every refused access, so no line reads as if it reached the port.
TEST_F(DevPort, RefusedAccessesAreMarkedInTheTrace)
{
    platform::ioports::RealBoard board;
    std::string error;
    testing_support::ManualClock clock;
    const std::string trace = (dir / "trace.jsonl").string();
    // The ports come before the trace, since the trace is put in front of the bus that this call
    // opens.
    ASSERT_TRUE(platform::ioports::open_real_ports(paths, judged(paths.ioports, false), std::nullopt, board, &error))
        << error;
    ASSERT_TRUE(platform::ioports::open_real_trace(trace, clock, board, &error)) << error;
    // The first access picks the claimed block 0x3C0-0x3CF, so everything after it is refused as
    // well. Port 0x3C3 is 963 in the trace, and the clock is never moved, so every time is 0.
    board.bus()->out(0x3C3, 0x80); // a block vga+ claims
    board.bus()->in(0x3C0);
    board.bus()->in(0x3C0);
    // This port has no claim on it, but it lies outside the chosen block and gets the same mark as
    // the others.
    board.bus()->out(0x300, 0x01); // outside the block the first access chose
    board.trace->close();
    std::ifstream f(trace);
    const std::string text{std::istreambuf_iterator<char>(f), {}};
    EXPECT_EQ(text, "{\"t_us\":0,\"dir\":\"out\",\"port\":963,\"value\":128,\"refused\":true}\n"
                    "{\"t_us\":0,\"dir\":\"in\",\"port\":960,\"value\":255,\"refused\":true}\n"
                    "{\"t_us\":0,\"dir\":\"in\",\"port\":960,\"value\":255,\"refused\":true}\n"
                    "{\"t_us\":0,\"dir\":\"out\",\"port\":768,\"value\":1,\"refused\":true}\n");
    EXPECT_EQ(port_file()[0x3C3], pattern(0x3C3));
}

TEST_F(DevPort, BlockRules)
{
    struct Case {
        std::uint16_t first_access;
        bool refused;
    };
    // What counts is the whole 16-port block, not the port accessed: 0x3F0 itself is unclaimed,
    // but its block reaches 0x3FF and meets the serial port at 0x3F8. In the same way 0x2F0 meets
    // the one at 0x2F8, while 0x3B5 belongs to 0x3B0-0x3BF, which ends just below vga+.
    const std::vector<Case> cases{
        {0x300, false}, {0x200, false}, {0x3F0, true},  // 03f8 serial shares the block
        {0x3D0, true},  {0x2F0, true},  {0x3E0, false}, // 0x3E0-0x3EF lies between vga+ and serial
        {0x3B5, false},                                 // the block of 0x3B5 is 0x3B0-0x3BF
    };
    for (const Case& c : cases) {
        // A new bus for each case, because the first access ties a bus to its block for good.
        auto bus = open();
        const std::uint8_t got = bus->in(c.first_access);
        EXPECT_EQ(got, c.refused ? 0xFF : pattern(c.first_access)) << std::hex << c.first_access;
        EXPECT_EQ(bus->report().find("refused the I/O block") != std::string::npos, c.refused)
            << std::hex << c.first_access;
    }
}

// What the kernel shows a process without CAP_SYS_ADMIN: the whole list with every range 0-0.
constexpr const char* hidden_ioports = "0000-0000 : PCI Bus 0000:00\n"
                                       "  0000-0000 : dma1\n"
                                       "  0000-0000 : vga+\n"
                                       "  0000-0000 : serial\n"
                                       "0000-0000 : PCI conf1\n";

TEST_F(DevPort, UnknownClaimsLetNothingThrough)
{
    struct Case {
        const char* what;
        std::function<void()> prepare;
    };
    // The lambdas change the claims list when the loop calls them, not when the table is built, so
    // each case starts from what the loop has left behind.
    const std::vector<Case> cases{
        {"every range 0-0", [&] { write(paths.ioports, hidden_ioports); }},
        {"empty", [&] { write(paths.ioports, ""); }},
        {"only lines that do not parse", [&] { write(paths.ioports, "garbage\n\n"); }},
        {"missing", [&] { fs::remove(paths.ioports); }},
        {"a directory",
         [&] {
             fs::remove(paths.ioports);
             fs::create_directory(paths.ioports);
         }},
    };
    for (const Case& c : cases) {
        c.prepare();
        // Taken before the writes and compared as a whole afterwards, so a write that landed at
        // any port would show.
        const auto before = port_file();
        auto bus = open();
        EXPECT_EQ(bus->in(0x300), 0xFF) << c.what;
        EXPECT_EQ(bus->in(0x301), 0xFF) << c.what;
        bus->out(0x303, 0x80);
        bus->out(0x300, 0x12);
        EXPECT_EQ(port_file(), before) << c.what;
        // The reason in brackets differs from case to case, so only the common start of the line
        // is looked for.
        EXPECT_NE(bus->report().find("vx420dg: refused the I/O block 0x300-0x30F (768-783): the kernel drivers' "
                                     "claims are unknown ("),
                  std::string::npos)
            << c.what << ": " << bus->report();
        // The list may by now be a file, a directory or absent; remove_all accepts all three, so
        // the next case can write a plain file again.
        fs::remove_all(paths.ioports);
    }
}

TEST_F(DevPort, AssumedUnclaimedTheBlockIsUsedAndTheReportSaysSo)
{
    write(paths.ioports, hidden_ioports);
    // The same hidden list refuses everything without the flag. With it the claimed video ports
    // can be read and written, and the report is not empty even though nothing was refused.
    auto bus = open(true);
    EXPECT_EQ(bus->in(0x3C0), pattern(0x3C0)) << "no claim is known, so none refuses the block";
    bus->out(0x3C3, 0x80);
    EXPECT_EQ(port_file()[0x3C3], 0x80);
    EXPECT_EQ(bus->report(), "vx420dg: the I/O block 0x3C0-0x3CF (960-975) was used without checking it against the "
                             "kernel's drivers (--assume-unclaimed)\n");
}

TEST_F(DevPort, GuardJudgesTheClaimsList)
{
    const std::string hidden = paths.ioports + " shows every range as 0-0: the kernel shows the real ranges only to "
                                               "a process with CAP_SYS_ADMIN";
    const std::string stop = "vx420dg: cannot tell which I/O ports the kernel's drivers claim: ";
    // The advice depends on the cause: CAP_SYS_ADMIN is suggested only for ranges shown as 0-0,
    // where it would reveal the real ones; the other causes get the text below.
    const std::string take = "; run it with CAP_SYS_ADMIN, or pass --assume-unclaimed to take the responsibility\n";
    const std::string take_only = "; pass --assume-unclaimed to take the responsibility\n";
    const std::string assumed_tail = "; no address is refused, the one chosen is used on your responsibility\n";
    struct Case {
        const char* what;
        std::optional<std::string> text; // nullopt: no file
        bool assume;
        bool known;
        bool proceed;
        std::string message;
    };
    // The case with no claims over the board's addresses is the only one that is known, and it
    // goes on without a message. In the last case exactly 1 MiB of '#' comes before the claim on
    // 0x300-0x307, so a reader that stopped at the limit would miss it and call the block free.
    const std::vector<Case> cases{
        {"hidden", hidden_ioports, false, false, false, stop + hidden + take},
        {"hidden, assumed", hidden_ioports, true, false, true, "vx420dg: --assume-unclaimed: " + hidden + assumed_tail},
        // CAP_SYS_ADMIN would not help with these: only the user's word lets the program on.
        {"empty", "", false, false, false, stop + paths.ioports + " lists no port ranges" + take_only},
        {"missing", std::nullopt, false, false, false,
         stop + "cannot read " + paths.ioports + ": No such file or directory" + take_only},
        {"nothing over the board's addresses", "0000-001f : dma1\n0cf8-0cff : PCI conf1\n", false, true, true, ""},
        // A claim past the first MiB must not be lost: such a list is unknown as a whole.
        {"longer than 1 MiB", std::string(1 << 20, '#') + "\n  0300-0307 : parport0\n", false, false, false,
         stop + paths.ioports + " is longer than 1 MiB, so it cannot be read to its end" + take_only},
    };
    for (const Case& c : cases) {
        // The file of the previous case is removed first, so that a case without text really has
        // no list.
        fs::remove(paths.ioports);
        if (c.text) write(paths.ioports, *c.text);
        ClaimsGuard guard;
        // Hides the message prefix of the same name outside the loop, which was already used when
        // the table was built.
        std::string stop;
        const bool proceed = guard_claims(paths.ioports, c.assume, &guard, &stop);
        // known and proceed are separate answers: under --assume-unclaimed the claims stay unknown
        // and the program still goes on. guard.proceed has to repeat the returned value.
        EXPECT_EQ(guard.known, c.known) << c.what;
        EXPECT_EQ(proceed, c.proceed) << c.what;
        EXPECT_EQ(guard.proceed, c.proceed) << c.what;
        EXPECT_EQ(guard_output(guard, proceed, stop), c.message) << c.what;
        // Empty in the unknown cases too: with no claims to go by, no single base can be named, so
        // an empty list alone does not mean that the addresses are free.
        EXPECT_TRUE(guard.refused.empty()) << c.what;
    }
}

// A list this user may not read, as a user who is not root: root is made nobody in a child.
TEST_F(DevPort, GuardOnAListThatMayNotBeReadNamesTheReadRightsItNeeds)
{
    fs::permissions(paths.ioports, fs::perms::none);
    // Root reads a file whatever its permission bits, so taking them away shows only for another
    // user. The child's findings come back as one string that starts with whether it would
    // proceed.
    const auto got = testing_support::run_unprivileged([&] {
        ClaimsGuard guard;
        std::string stop;
        const bool proceed = guard_claims(paths.ioports, false, &guard, &stop);
        return std::string(proceed ? "proceed " : "stop ") + guard_output(guard, proceed, stop);
    });
    ASSERT_TRUE(got);
    // Here the advice is to grant read rights on the list, not CAP_SYS_ADMIN or the flag alone.
    EXPECT_EQ(*got, "stop vx420dg: cannot tell which I/O ports the kernel's drivers claim: cannot read " +
                        paths.ioports + ": Permission denied; give the program read rights on " + paths.ioports +
                        ", or pass --assume-unclaimed to take the responsibility\n");
}

TEST_F(DevPort, GuardNamesEveryRefusedBaseAndItsDriver)
{
    ClaimsGuard guard;
    std::string stop;
    // Set before the guard runs, because the name is written into the notes while it judges.
    platform::host::set_program_name("vx420-selftest");
    EXPECT_TRUE(guard_claims(paths.ioports, false, &guard, &stop)) << stop;
    EXPECT_TRUE(guard.known);
    EXPECT_TRUE(guard.proceed);
    using platform::ioports::RefusedBase;
    // One entry per block, in rising order, each with the claim that covers part of it. vga+ spans
    // 0x3C0-0x3DF and so appears for two bases, while the claims at low addresses, such as dma1
    // and keyboard, are not listed at all.
    EXPECT_EQ(guard.refused, (std::vector<RefusedBase>{{0x2F0, {0x2F8, 0x2FF, "serial"}},
                                                       {0x3C0, {0x3C0, 0x3DF, "vga+"}},
                                                       {0x3D0, {0x3C0, 0x3DF, "vga+"}},
                                                       {0x3F0, {0x3F8, 0x3FF, "serial"}}}));
    const std::string shows = ": " + paths.ioports + " shows ";
    EXPECT_EQ(guard.notes,
              "vx420-selftest: base 752 (0x2F0) will be refused" + shows +
                  "0x2F8-0x2FF (760-767) claimed by \"serial\"\n" + "vx420-selftest: base 960 (0x3C0) will be refused" +
                  shows + "0x3C0-0x3DF (960-991) claimed by \"vga+\"\n" +
                  "vx420-selftest: base 976 (0x3D0) will be refused" + shows +
                  "0x3C0-0x3DF (960-991) claimed by \"vga+\"\n" + "vx420-selftest: base 1008 (0x3F0) will be refused" +
                  shows + "0x3F8-0x3FF (1016-1023) claimed by \"serial\"\n");
}

TEST_F(DevPort, ReadsPastTheEndOfTheStandInGiveFF)
{
    // The file is 0x301 bytes long, so 0x300 is its last offset. The 0x00 there proves that the
    // block is open; the 0xFF after it comes from the end of the file and looks just like a
    // refused read.
    write(paths.port, std::string(0x301, '\0'));
    auto bus = open();
    EXPECT_EQ(bus->in(0x300), 0x00);
    EXPECT_EQ(bus->in(0x301), 0xFF);
}

TEST_F(DevPort, OpenFailureNamesThePathAndTheReason)
{
    paths.port = (dir / "missing").string();
    // Gives the process every capability, so the failure cannot be put down to missing rights; the
    // cases differ only in whether the kernel_port path exists.
    write(paths.status, "Name:\tvx420dg\nCapEff:\t000001ffffffffff\n");
    struct Case {
        bool kernel_has_port;
        const char* expected;
    };
    for (const Case& c : {Case{true, "; the kernel offers the port device but this system's /dev has no node for it"},
                          Case{false, "; this kernel offers no port device (CONFIG_DEVPORT)"}}) {
        fs::remove(paths.kernel_port);
        if (c.kernel_has_port) fs::create_directory(paths.kernel_port);
        std::string error;
        EXPECT_EQ(DevPortBus::open(paths, judged(paths.ioports, false), &error), nullptr);
        // Compared as a prefix, since more text may follow the reason; the next check makes sure
        // that it is still a single line.
        EXPECT_EQ(error.rfind("cannot open " + paths.port + ": No such file or directory" + c.expected, 0), 0u)
            << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

TEST(DevPortOpenFailure, SaysWhyInOneLine)
{
    using platform::ioports::describe_open_failure;
    // The word in square brackets is the lockdown mode in force, here none.
    const std::string none = "[none] integrity confidentiality\n";
    struct Case {
        OpenFailure facts;
        const char* expected;
    };
    // The same errno gets different reasons depending on the other facts. With EPERM, a mode in
    // force is named before any missing right, as the confidentiality case shows. A missing
    // CAP_SYS_RAWIO comes next, even when the lockdown state could not be read. Only with the
    // capability present does the text turn to securityfs or to a security module.
    const std::vector<Case> cases{
        {{EACCES, false, "", false, true}, "need root (or the CAP_SYS_RAWIO capability)"},
        {{EACCES, true, "", true, true}, "its permissions refuse even root"},
        {{EPERM, false, none, false, true}, "need root (or the CAP_SYS_RAWIO capability)"},
        {{EPERM, true, none, false, true}, "lacks the CAP_SYS_RAWIO capability"},
        {{EPERM, true, "none [integrity] confidentiality\n", true, true}, "lockdown mode (integrity)"},
        {{EPERM, false, "none integrity [confidentiality]\n", false, true}, "lockdown mode (confidentiality)"},
        // securityfs not mounted: lockdown cannot be read, and the capability is there.
        {{EPERM, true, std::nullopt, true, true}, "securityfs is not mounted"},
        {{EPERM, true, std::nullopt, false, true}, "lacks the CAP_SYS_RAWIO capability"},
        {{EPERM, true, none, true, true}, "a security module"},
        {{ENOENT, true, none, true, false}, "this kernel offers no port device"},
        {{ENOENT, true, none, true, true}, "/dev has no node for it (in a container, pass /dev/port in"},
    };
    for (const Case& c : cases) {
        const std::string text = describe_open_failure("/dev/port", c.facts);
        EXPECT_EQ(text.rfind("cannot open /dev/port: ", 0), 0u) << text;
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    }
    // nullopt as the last fact means that it is not known whether the kernel has a port device.
    // Either explanation could then be wrong, so the message stops after the system's own reason.
    const std::string unknown = describe_open_failure("/dev/port", {ENOENT, true, none, true, std::nullopt});
    EXPECT_EQ(unknown, "cannot open /dev/port: No such file or directory")
        << "no guess when the kernel cannot be asked";
}

TEST(DevPortOpenFailure, EffectiveRawioFromTheStatusText)
{
    using platform::ioports::effective_rawio;
    struct Case {
        const char* status;
        std::optional<bool> expected;
    };
    // CapEff is a hexadecimal mask and bit 17 is 0x20000, the 2 in the fifth digit from the right.
    // In 000001fffffdffff that digit is d, binary 1101, so the bit is clear. A line that is absent
    // or has no digits gives nullopt, which keeps "cannot tell" apart from "does not have it".
    const std::vector<Case> cases{
        {"Name:\tx\nCapInh:\t0000000000000000\nCapEff:\t000001ffffffffff\n", true},
        {"CapEff:\t0000000000020000\n", true},  // bit 17 alone
        {"CapEff:\t000001fffffdffff\n", false}, // every bit but 17
        {"CapEff:\t0000000000000000\n", false},
        {"CapEff:\n", std::nullopt},
        {"Name:\tx\n", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(effective_rawio(c.status), c.expected) << c.status;
}

TEST(IoportsList, ParsesClaimsAndLeavesOutBusWindows)
{
    // Of the nine lines three give a claim. The PCI Bus window covers all the board's addresses
    // and would refuse every block if it counted. Ranges that do not parse, run backwards, have no
    // name or have too many digits are dropped one by one without spoiling the rest. Hex digits
    // may be upper case, a trailing \r is removed, and a name may itself contain a colon, as "pnp
    // 00:04" does.
    const auto claims = platform::ioports::parse_ioports("0000-0cf7 : PCI Bus 0000:00\n"
                                                         "  0070-0077 : rtc0\n"
                                                         "garbage line\n"
                                                         "  zz00-0010 : bad\n"
                                                         "  0300-02ff : backwards\n"
                                                         "    03F8-03FF : serial\r\n"
                                                         "  0a00-0a0f : pnp 00:04\n"
                                                         "1-2 :\n"
                                                         "123456789-fffffffff : too long\n");
    EXPECT_EQ(claims,
              (std::vector<Claim>{{0x70, 0x77, "rtc0"}, {0x3F8, 0x3FF, "serial"}, {0xA00, 0xA0F, "pnp 00:04"}}));
    // A partial overlap is enough: the claim covers only the upper half of this block. The next
    // block down, 0x3E0-0x3EF, ends before 0x3F8 and gives nullopt.
    EXPECT_EQ(platform::ioports::claim_over(claims, 0x3F0, 0x3FF), (Claim{0x3F8, 0x3FF, "serial"}));
    EXPECT_EQ(platform::ioports::claim_over(claims, 0x3E0, 0x3EF), std::nullopt);
}

} // namespace
