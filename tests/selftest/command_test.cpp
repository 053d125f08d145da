// vx420-selftest as a command: its exit statuses, its messages, progress only on a terminal, and
// real ports against stand-in files, never the machine's own.
#include "selftest/command.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pty.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Result {
    int status;
    std::string out, err;
};

std::string slurp(std::FILE* f)
{
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    return text;
}

Result run(std::vector<const char*> args, const platform::ioports::DevPortPaths& paths = {})
{
    args.insert(args.begin(), "vx420-selftest");
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int status = selftest::run_command(static_cast<int>(args.size()), args.data(), paths, out, err);
    Result r{status, slurp(out), slurp(err)};
    std::fclose(out);
    std::fclose(err);
    return r;
}

std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

TEST(SelftestCommand, ExitStatusByVerdict)
{
    const Result pass = run({"--sim", "--loopback", "--plug", "loopback", "--tests", "loopback"});
    EXPECT_EQ(pass.status, 0) << pass.out << pass.err;
    EXPECT_EQ(pass.out, "loopback: PASS\nPASS\n");
    EXPECT_EQ(pass.err, "") << "no progress when stderr is not a terminal";

    const Result fail = run({"--sim", "--loopback", "--plug", "loopback", "--tests", "loopback", "--open", "B.5"});
    EXPECT_EQ(fail.status, 1) << fail.out << fail.err;
    EXPECT_EQ(fail.out.substr(fail.out.size() - 14), "FAIL: 1 fault\n") << fail.out;

    // The plug is claimed but the simulated board has none: every wire reads high.
    const Result no_plug = run({"--sim", "--plug", "loopback", "--tests", "loopback", "--format", "json"});
    EXPECT_EQ(no_plug.status, 1);
    const auto doc = nlohmann::json::parse(no_plug.out);
    EXPECT_EQ(doc["fault_count"], 12);
    EXPECT_EQ(doc["runs"][0]["faults"][11]["kind"], "stuck high or open");
}

TEST(SelftestCommand, BadUsageNamesTheOptionAndShowsTheUsage)
{
    struct Case {
        std::vector<const char*> args;
        std::string message;
    };
    const std::vector<Case> cases{
        {{"--bogus"}, "vx420-selftest: unknown option '--bogus'"},
        {{"--loopback"}, "vx420-selftest: --loopback sets up the simulated board: give --sim too"},
        {{"--sim", "--tests", "loopback"},
         "vx420-selftest: --tests loopback needs --plug loopback: lines are driven only with the plug on"},
        {{"--sim", "--tests", "counters,leds"},
         "vx420-selftest: --tests: 'counters,leds' is not a list of tests (counters, loopback, comma-separated)"},
        {{"--sim", "--plug", "wire"}, "vx420-selftest: --plug: 'wire' is not a plug (loopback)"},
        {{"--sim", "--format", "xml"}, "vx420-selftest: --format: 'xml' is not a report format (text or json)"},
        {{"--sim", "--repeat", "0"}, "vx420-selftest: --repeat: '0' is not a number of runs (1 to 1000000)"},
        {{"--base", "770"}, "vx420-selftest: --base: '770' is not a board address (512 to 1008 in steps of 16, "
                            "decimal or 0x-hex)"},
        {{"--sim", "--clock", "0"}, "vx420-selftest: --clock: '0' is not a clock rate (1 to 1000000000 Hz)"},
        {{"--sim", "--assume-unclaimed"}, "vx420-selftest: --assume-unclaimed is for real ports, not with --sim"},
        {{"--sim", "--short", "A.1"}, "vx420-selftest: --short: 'A.1' is not LINE=LINE"},
    };
    for (const Case& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(first_line(r.err).rfind(c.message, 0), 0u) << first_line(r.err);
        EXPECT_NE(r.err.find("\nUsage: vx420-selftest"), std::string::npos) << c.message;
        EXPECT_EQ(r.out, "");
    }
    const Result help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: vx420-selftest", 0), 0u);
    const Result version = run({"--version"});
    EXPECT_EQ(version.out, "vx420-selftest 1.0.0\nCopyright 2026 The VX420 diagnostics developers. MIT licence.\n");
}

TEST(SelftestCommand, ProgressGoesToATerminalOnly)
{
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::FILE* err = fdopen(slave, "w");
    std::FILE* out = std::tmpfile();
    const char* args[] = {"vx420-selftest", "--sim", "--loopback", "--plug", "loopback", "--tests", "loopback"};
    EXPECT_EQ(selftest::run_command(7, args, {}, out, err), 0);
    std::fflush(err);
    char buffer[512] = {};
    const ssize_t n = ::read(master, buffer, sizeof buffer - 1);
    ASSERT_GT(n, 0);
    EXPECT_NE(std::string(buffer).find("vx420-selftest: run 1: loopback test"), std::string::npos) << buffer;
    EXPECT_EQ(slurp(out), "loopback: PASS\nPASS\n") << "the report itself is on stdout";
    std::fclose(out);
    std::fclose(err);
    ::close(master);
}

class SelftestRealPorts : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/vx420-selftest-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        paths.port = (dir / "port").string();
        paths.ioports = (dir / "ioports").string();
        paths.lockdown = (dir / "lockdown").string();
        write(paths.port, std::string(0x400, '\x5A'));
    }
    void TearDown() override { fs::remove_all(dir); }
    static void write(const std::string& path, const std::string& text)
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << text;
    }
    std::string port_file()
    {
        std::ifstream f(paths.port, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    fs::path dir;
    platform::ioports::DevPortPaths paths;
};

TEST_F(SelftestRealPorts, PortsThatCannotBeReachedGiveStatusThreeAndAreNeverTouched)
{
    struct Case {
        const char* ioports; // nullptr: no file
        std::string message;
    };
    const std::vector<Case> cases{
        {"0000-0000 : PCI Bus 0000:00\n  0000-0000 : dma1\n  0000-0000 : parport0\n",
         "cannot tell which I/O ports the kernel's drivers claim: " + paths.ioports + " shows every range as 0-0"},
        {"", "cannot tell which I/O ports the kernel's drivers claim: " + paths.ioports + " lists no port ranges"},
        {nullptr, "cannot tell which I/O ports the kernel's drivers claim: cannot read " + paths.ioports},
        {"  0060-0060 : keyboard\n  0300-0307 : parport0\n",
         "the I/O block 0x300-0x30F (768-783) is claimed by \"parport0\""},
    };
    for (const Case& c : cases) {
        fs::remove(paths.ioports);
        if (c.ioports) write(paths.ioports, c.ioports);
        const Result r = run({"--plug", "loopback"}, paths);
        EXPECT_EQ(r.status, 3) << c.message;
        EXPECT_EQ(first_line(r.err).rfind("vx420-selftest: " + c.message, 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(port_file(), std::string(0x400, '\x5A')) << "nothing may reach the ports: " << c.message;
    }

    fs::remove(paths.port);
    write(paths.ioports, "  0060-0060 : keyboard\n");
    const Result missing = run({}, paths);
    EXPECT_EQ(missing.status, 3);
    EXPECT_EQ(first_line(missing.err).rfind("vx420-selftest: cannot open " + paths.port, 0), 0u) << missing.err;

    // A device that opens but carries no access (a FIFO fails every pread with ESPIPE, as a
    // broken /dev/port fails with EIO) tells nothing of the board: no verdicts, status 3.
    ASSERT_EQ(::mkfifo(paths.port.c_str(), 0600), 0);
    const Result broken = run({"--plug", "loopback", "--tests", "loopback"}, paths);
    EXPECT_EQ(broken.status, 3) << broken.out << broken.err;
    EXPECT_EQ(broken.out, "");
    EXPECT_EQ(broken.err, "vx420-selftest: the I/O ports cannot be reached: an access to port 0x303 through " +
                              paths.port + " failed: Illegal seek\n");
}

TEST_F(SelftestRealPorts, AssumeUnclaimedReachesOnlyTheBoardsSixteenAddresses)
{
    write(paths.ioports, "0000-0000 : PCI Bus 0000:00\n  0000-0000 : dma1\n");
    const Result r = run({"--base", "0x200", "--plug", "loopback", "--tests", "loopback", "--assume-unclaimed"}, paths);
    // The stand-in is a plain file: what is written to port A is not what port B reads.
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::string after = port_file();
    ASSERT_EQ(after.size(), 0x400u);
    for (std::size_t offset = 0; offset < after.size(); ++offset) {
        const bool board = offset >= 0x200 && offset <= 0x203;
        if (!board) {
            EXPECT_EQ(after[offset], '\x5A') << "offset 0x" << std::hex << offset;
        }
    }
    EXPECT_EQ(static_cast<unsigned char>(after[0x203]), 0x9B) << "every port left an input";
}

} // namespace
