// vx420-selftest as a command: its exit statuses, its messages, progress only on a terminal, and
// real ports against stand-in files, never the machine's own.
#include "main/selftest_command.h"
#include "platform/ioports/board_lock.h"
#include "support/captured_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Result = testing_support::CapturedRun;

Result run(std::vector<const char*> args, const platform::ioports::DevPortPaths& paths = {})
{
    args.insert(args.begin(), "vx420-selftest");
    return testing_support::capture_run([&](std::FILE* out, std::FILE* err) {
        return cli::run_selftest_command(static_cast<int>(args.size()), args.data(), paths, out, err);
    });
}

std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }
// The text report after its first line, which names the tool, board, host and start time.
std::string after_header(const std::string& s)
{
    EXPECT_EQ(s.rfind("vx420-selftest 1.0.0, board at ", 0), 0u) << s;
    return s.substr(s.find('\n') + 1);
}

TEST(SelftestCommand, ExitStatusByVerdict)
{
    const Result pass = run({"--sim", "--loopback", "--plug", "loopback", "--tests", "loopback"});
    EXPECT_EQ(pass.status, 0) << pass.out << pass.err;
    EXPECT_EQ(after_header(pass.out), "loopback: PASS\nPASS\n");
    EXPECT_EQ(pass.err, "") << "no progress when stderr is not a terminal";

    const Result fail = run({"--sim", "--loopback", "--plug", "loopback", "--tests", "loopback", "--open", "B.5"});
    EXPECT_EQ(fail.status, 1) << fail.out << fail.err;
    EXPECT_EQ(fail.out.substr(fail.out.size() - 14), "FAIL: 1 fault\n") << fail.out;
}

// An empty bus and a board without its plug are one set-up fault each, not a fault per line.
TEST(SelftestCommand, SetUpFaultsAreNamedAsSuch)
{
    struct Case {
        std::vector<const char*> args;
        const char* kind;
        std::string evidence_start;
    };
    const std::vector<Case> cases{
        {{"--sim", "--no-board"}, "no board answers", "no board answers at 768: every counter read 65535, as"},
        {{"--sim", "--no-board", "--plug", "loopback"},
         "no board answers",
         "no board answers at 768: every counter read 65535 and every line high"},
        {{"--sim", "--board-at", "0x220", "--base", "0x300", "--plug", "loopback"},
         "no board answers",
         "no board answers at 768: "},
        {{"--sim", "--plug", "loopback", "--tests", "loopback"},
         "no loopback plug",
         "no loopback plug on P2?: every line read high whatever was driven, as an open connector reads; put the "
         "plug on P2, or leave --plug loopback out (or no board answers at 768: check S1 and --base)"},
    };
    for (const Case& c : cases) {
        std::vector<const char*> args = c.args;
        args.insert(args.end(), {"--format", "json"});
        const Result r = run(args);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        const auto doc = nlohmann::json::parse(r.out);
        ASSERT_EQ(doc["runs"][0]["faults"].size(), 1u) << doc["runs"][0]["faults"].dump();
        const auto& f = doc["runs"][0]["faults"][0];
        EXPECT_EQ(f["kind"], c.kind);
        EXPECT_EQ(f["evidence"].get<std::string>().rfind(c.evidence_start, 0), 0u) << f["evidence"];
        EXPECT_EQ(doc["fault_count"], 1);
    }
    const Result text = run({"--sim", "--no-board"});
    EXPECT_NE(text.out.find("\n  no board answers at 768: every counter read 65535, as an empty bus reads; check "
                            "that switch S1 is set to 768, or give --base the address it is set to\nFAIL: 1 fault\n"),
              std::string::npos)
        << text.out;
}

// Faults are counted once however many runs show them, and the runs that failed are counted.
TEST(SelftestCommand, RepeatedRunsCountDistinctFaultsAndFailedRuns)
{
    const Result r =
        run({"--sim", "--loopback", "--plug", "loopback", "--tests", "loopback", "--repeat", "3", "--stuck", "A.2=0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1), "FAIL: 3 runs failed (of 3, 1 fault)\n") << r.out;
    const Result quiet =
        run({"--sim", "--loopback", "--plug", "loopback", "--tests", "loopback", "--repeat", "3", "--quiet"});
    EXPECT_EQ(quiet.out, "PASS\n");
    const Result json = run({"--sim", "--loopback", "--plug", "loopback", "--tests", "loopback", "--repeat", "3",
                             "--stuck", "A.2=0", "--format", "json"});
    const auto doc = nlohmann::json::parse(json.out);
    EXPECT_EQ(doc["run_count"], 3);
    EXPECT_EQ(doc["failed_runs"], 3);
    EXPECT_EQ(doc["fault_count"], 1);
    EXPECT_EQ(doc["faults"][0]["signal"], "PA2");
    EXPECT_EQ(doc["runs"].size(), 3u);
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
        {{"--sim", "--format", "xml"},
         "vx420-selftest: --format: 'xml' is not a report format (text, json, jsonl, junit or tap)"},
        {{"--sim", "--repeat", "0"}, "vx420-selftest: --repeat: '0' is not a number of runs (1 to 1000000)"},
        {{"--base", "770"},
         "vx420-selftest: --base: '770' is not a board address (512 to 1008 in steps of 16, "
         "decimal or 0x-hex)"},
        {{"--sim", "--clock", "0"}, "vx420-selftest: --clock: '0' is not a clock rate (1 to 1000000000 Hz)"},
        {{"--sim", "--assume-unclaimed"}, "vx420-selftest: --assume-unclaimed is for real ports, not with --sim"},
        {{"--sim", "--short", "A.1"}, "vx420-selftest: --short: 'A.1' is not LINE=LINE"},
        {{"--sim", "--duration", "8x"},
         "vx420-selftest: --duration: '8x' is not a time (90s, 30m, 8h or 2d: up to 31 days)"},
        {{"--sim", "--duration", "32d"}, "vx420-selftest: --duration: '32d' is not a time"},
        {{"--sim", "--duration", "0s"}, "vx420-selftest: --duration: '0s' is not a time"},
        {{"--sim", "--label", "a\x1b[2Jb"}, "vx420-selftest: --label: "},
        {{"--sim", "--format", "tap", "--quiet"}, "vx420-selftest: --quiet is for the text, json and jsonl formats"},
    };
    for (const Case& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(first_line(r.err).rfind(c.message, 0), 0u) << first_line(r.err);
        EXPECT_NE(r.err.find("\nUsage: vx420-selftest"), std::string::npos) << c.message;
        if (std::string(c.args.back()) == "--quiet") {
            // With a format for programs, the error is in the report too.
            EXPECT_EQ(r.out.rfind("TAP version 14\n", 0), 0u) << r.out;
            EXPECT_NE(r.out.find("\n1..0\nBail out! --quiet is for "), std::string::npos) << r.out;
            continue;
        }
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
    EXPECT_EQ(cli::run_selftest_command(7, args, {}, out, err), 0);
    std::fflush(err);
    char buffer[512] = {};
    const ssize_t n = ::read(master, buffer, sizeof buffer - 1);
    ASSERT_GT(n, 0);
    EXPECT_NE(std::string(buffer).find("vx420-selftest: run 1: loopback test"), std::string::npos) << buffer;
    EXPECT_EQ(after_header(testing_support::read_back(out)), "loopback: PASS\nPASS\n")
        << "the report itself is on stdout";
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
        paths.lock_dir = (dir / "lock").string();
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
    // A burn-in on the stand-in ports in a child process, its JSON lines report on a pipe whose
    // reading end goes to report; the child's PID, or -1.
    pid_t start_burn_in(int& report) const
    {
        int out[2];
        if (::pipe(out) != 0) return -1;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(out[0]);
            const char* args[] = {"vx420-selftest", "--plug", "loopback", "--repeat", "1000000", "--format", "jsonl"};
            ::_exit(cli::run_selftest_command(7, args, paths, ::fdopen(out[1], "w"), std::tmpfile()));
        }
        ::close(out[1]);
        report = out[0];
        return child;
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
    paths.lock_dir = (dir / "lock").string();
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

// Two programs on one board: the second is refused before it opens anything, and says who holds it.
// A lock folder anyone may write is no place for the lock: status 3, said in the report too,
// and nothing reaches the ports.
TEST_F(SelftestRealPorts, ALockFolderAnyoneMayWriteIsRefused)
{
    write(paths.ioports, "  0060-0060 : keyboard\n");
    fs::create_directory(paths.lock_dir);
    ::chmod(paths.lock_dir.c_str(), 01777);
    const Result r = run({"--plug", "loopback", "--format", "json"}, paths);
    EXPECT_EQ(r.status, 3);
    const std::string why = "cannot lock the board at 768: " + paths.lock_dir +
                            ": writable by others (mode 1777); lock files are kept only in a folder no one else "
                            "may write";
    EXPECT_EQ(r.err, "vx420-selftest: " + why + "\n");
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["verdict"], "error");
    EXPECT_EQ(doc["error"], why);
    EXPECT_EQ(port_file(), std::string(0x400, '\x5A'));
    EXPECT_TRUE(fs::is_empty(paths.lock_dir));
}

TEST_F(SelftestRealPorts, ABoardInUseIsRefusedWithItsHolder)
{
    write(paths.ioports, "  0060-0060 : keyboard\n");
    platform::ioports::BoardLock held;
    std::string error;
    ASSERT_EQ(platform::ioports::BoardLock::take(768, "vx420dg", paths.lock_dir, held, &error),
              platform::ioports::LockResult::taken)
        << error;
    const Result r = run({"--plug", "loopback", "--format", "json", "--trace", (dir / "t.jsonl").c_str()}, paths);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "vx420-selftest: board at 768 is in use by PID " + std::to_string(::getpid()) + " (vx420dg)\n");
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["verdict"], "error");
    EXPECT_EQ(doc["exit_status"], 3);
    EXPECT_EQ(port_file(), std::string(0x400, '\x5A')) << "nothing reaches the ports";
    EXPECT_FALSE(fs::exists(dir / "t.jsonl")) << "nor is any file made";

    // Another board is another lock; and once the holder is gone the board is free.
    const Result other = run({"--base", "0x310", "--tests", "counters"}, paths);
    EXPECT_EQ(other.status, 1) << other.err; // a plain file answers no counter
    held.release();
    const Result free = run({"--tests", "counters"}, paths);
    EXPECT_EQ(free.status, 1) << free.err;
    EXPECT_EQ(free.err, "");

    // Two self-tests: the second is refused while the first runs.
    int report = -1;
    const pid_t first = start_burn_in(report);
    ASSERT_GE(first, 0);
    char byte;
    ASSERT_EQ(::read(report, &byte, 1), 1) << "the first has begun its report, so it holds the lock";
    const Result second = run({"--plug", "loopback"}, paths);
    EXPECT_EQ(second.status, 3);
    EXPECT_EQ(second.err,
              "vx420-selftest: board at 768 is in use by PID " + std::to_string(first) + " (vx420-selftest)\n");
    ::kill(first, SIGKILL);
    ::waitpid(first, nullptr, 0);
    ::close(report);
}

// A signal on real ports: the runs stop, the report of those so far is written, every port is
// an input again and the counters reset; a second signal does the same from its handler at once.
TEST_F(SelftestRealPorts, ASignalLeavesThePortsSafe)
{
    write(paths.ioports, "  0060-0060 : keyboard\n");
    for (const bool second : {false, true}) {
        SCOPED_TRACE(second ? "second signal" : "one signal");
        write(paths.port, std::string(0x400, '\x5A'));
        int pipe_end = -1;
        const pid_t child = start_burn_in(pipe_end);
        ASSERT_GE(child, 0);
        char byte;
        ASSERT_EQ(::read(pipe_end, &byte, 1), 1) << "the report begins";
        if (second) {
            // Nobody reads: once the pipe is full the child waits in a write, where only a second
            // signal ends it; the mode word is spoiled first to see that the handler sets it.
            const int capacity = ::fcntl(pipe_end, F_GETPIPE_SZ);
            for (int queued = 0; queued < capacity - 8192;) {
                ASSERT_EQ(::ioctl(pipe_end, FIONREAD, &queued), 0);
                ::usleep(10'000);
            }
            std::fstream f(paths.port, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(0x303);
            f.put('\x80');
            f.seekp(0x308);
            f.put('\x11');
        }
        ASSERT_EQ(::kill(child, SIGINT), 0);
        int status = 0;
        std::string report(1, byte);
        if (second) {
            // Waited for before anything is read: only the handler of the second can end it. The
            // kernel may hand the two over in either order.
            ASSERT_EQ(::kill(child, SIGHUP), 0);
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_TRUE(WEXITSTATUS(status) == 128 + SIGHUP || WEXITSTATUS(status) == 128 + SIGINT)
                << WEXITSTATUS(status);
        } else {
            char buffer[4096];
            for (ssize_t n; (n = ::read(pipe_end, buffer, sizeof buffer)) > 0;)
                report.append(buffer, static_cast<std::size_t>(n));
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
        }
        ::close(pipe_end);
        const std::string after = port_file();
        EXPECT_EQ(static_cast<unsigned char>(after[0x303]), 0x9B) << "every port an input";
        EXPECT_EQ(static_cast<unsigned char>(after[0x30B]), 0xB4) << "counter 2's control word last: all reset";
        EXPECT_EQ(after[0x308], '\0') << "counter 0 loaded with 0";
        if (!second) {
            const std::string last = report.substr(report.rfind('\n', report.size() - 2) + 1);
            const auto summary = nlohmann::json::parse(last);
            EXPECT_EQ(summary["verdict"], "interrupted");
            EXPECT_EQ(summary["signal"], "SIGINT");
        }
    }
}

} // namespace

// vx420-io's state beside the lock follows the loopback test, which leaves every port an input:
// the next set writes the mode word that makes A an output again, not the latch of an input.
TEST_F(SelftestRealPorts, TheLoopbackTestLeavesVx420IosStateAllInputs)
{
    write(paths.ioports, "  0060-0060 : keyboard\n");
    fs::create_directory(dir / "lock");
    ::chmod((dir / "lock").c_str(), 0755);
    const fs::path state = dir / "lock" / "vx420-768.state";
    write(state.string(), "mode=0x8b latch=0x55,0x00,0x00\n"); // A an output, as vx420-io left it
    ::chmod(state.c_str(), 0644);
    const char* counters[] = {"vx420-selftest", "--tests", "counters"};
    cli::run_selftest_command(3, counters, paths, std::tmpfile(), std::tmpfile());
    std::ifstream kept(state);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "mode=0x8b latch=0x55,0x00,0x00\n")
        << "the counters test leaves the 8255 alone";
    const char* loopback[] = {"vx420-selftest", "--tests", "loopback", "--plug", "loopback"};
    cli::run_selftest_command(5, loopback, paths, std::tmpfile(), std::tmpfile());
    std::ifstream after(state);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}), "mode=0x9b latch=0x00,0x00,0x00\n");
    EXPECT_EQ(port_file()[0x303], '\x9B');
}
