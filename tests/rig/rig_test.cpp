// The real-port programs, unchanged, against the simulated board served as /dev/port by the
// port-file rig: the selftest's verdicts, vx420-io's answers and the screens agree with the
// simulated back-end's, nothing outside the board's block is touched, a signal leaves the
// 8255 safe, and a claimed block is never accessed.
#include "harness/tmux_session.h"
#include "support/command.h"
#include "support/source_tree.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing_support::run_command;
using testing_support::shell_quoted;
using testing_support::TempDir;

std::string built(const std::string& name) { return std::string(VX420_BUILD_DIR) + "/" + name; }

// One access of the rig's log.
struct Access {
    bool out = false;
    int port = 0;
    int value = 0;
    std::uint64_t count = 1;
};

struct RigRun {
    int status = -1;
    std::string out, err;
    std::vector<Access> log;
};

std::vector<Access> read_log(const std::string& path)
{
    std::vector<Access> log;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const nlohmann::json j = nlohmann::json::parse(line);
        log.push_back({j.at("dir") == "out", j.at("port").get<int>(), j.at("value").get<int>(),
                       j.value("count", std::uint64_t{1})});
    }
    return log;
}

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What the rig needs, or why it cannot run here.
std::string rig_missing()
{
    if (::geteuid() != 0) return "the port-file rig needs root (it mounts in a namespace of its own)";
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return "the port-file rig needs /dev/fuse (fuse3)";
    return {};
}

class Rig : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string missing = rig_missing();
        ASSERT_TRUE(missing.empty()) << missing;
        ASSERT_FALSE(dir.path.empty());
    }

    // command (a shell command line) under the rig with the simulator's board options.
    RigRun on_rig(const std::string& board, const std::string& command, const std::string& ioports = {})
    {
        const std::string log = (dir.path / "access.jsonl").string(), err = (dir.path / "stderr").string();
        std::string rig = shell_quoted(built("vx420-port-rig")) + " --log " + shell_quoted(log);
        if (!ioports.empty()) {
            const std::string path = (dir.path / "ioports").string();
            std::ofstream(path) << ioports;
            rig += " --ioports " + shell_quoted(path);
        }
        RigRun r;
        const auto result = run_command(rig + " " + board + " -- " + command + " 2>" + shell_quoted(err));
        r.status = result.status;
        r.out = result.output;
        r.err = read_text(err);
        r.log = read_log(log);
        return r;
    }

    RigRun simulated(const std::string& command)
    {
        const std::string err = (dir.path / "stderr-sim").string();
        RigRun r;
        const auto result = run_command(command + " 2>" + shell_quoted(err));
        r.status = result.status;
        r.out = result.output;
        r.err = read_text(err);
        return r;
    }

    // No access in the log outside the board's 16 addresses at 768.
    static void expect_only_the_block(const std::vector<Access>& log, const std::string& what)
    {
        for (const Access& a : log)
            EXPECT_TRUE(a.port >= 768 && a.port <= 783) << what << ": access to port " << a.port;
    }

    TempDir dir{"vx420-rig"};
};

// What the report names, without what moves with the clock: each counter's verdict, each
// fault's subject and kind ("PA3 pin 39 (wired to PB3 pin 23): stuck low"), the summary lines;
// not the first line (backend, host, time) nor the figures measured.
std::string verdicts(const std::string& report)
{
    std::istringstream lines(report);
    std::string line, kept;
    std::getline(lines, line);
    static const std::regex counter("counter ([0-2]) (OK|[?]{3}|not measured)");
    while (std::getline(lines, line)) {
        if (line.rfind("counters:", 0) == 0) {
            kept += line.substr(0, line.find(" (")) + ":";
            for (std::sregex_iterator it(line.begin(), line.end(), counter), end; it != end; ++it)
                kept += " " + it->str();
            kept += "\n";
        } else if (line.rfind("  ", 0) == 0) {
            const std::size_t kind = line.find(": ");
            kept += line.substr(0, line.find(": ", kind == std::string::npos ? kind : kind + 2)) + "\n";
        } else {
            kept += line + "\n";
        }
    }
    return kept;
}

TEST_F(Rig, SelftestVerdictsAgreeWithTheSimulatedBoard)
{
    struct Case {
        const char* board;
        int status; // the selftest's exit status on either back-end
        const char* names;
    };
    const Case cases[] = {
        {"--loopback", 0, "PASS"},
        {"--loopback --stuck B.3=0", 1, "PA3 pin 39 (wired to PB3 pin 23): stuck low"},
        {"--loopback --short A.0=A.1", 1, "shorted"},
        {"--loopback --dead-counter 1", 1, "counter 1 ???"},
        {"--loopback --clock 9000000", 1, "counter 0 ???"},
        {"--no-board", 1, "no board answers at 768"},
    };
    const std::string selftest = shell_quoted(built("vx420-selftest"));
    for (const Case& c : cases) {
        const RigRun real = on_rig(c.board, selftest + " --plug loopback");
        const RigRun sim = simulated(selftest + " --sim " + c.board + " --plug loopback");
        EXPECT_EQ(real.status, c.status) << c.board << "\n" << real.out << real.err;
        EXPECT_EQ(sim.status, c.status) << c.board << "\n" << sim.out << sim.err;
        EXPECT_NE(real.out.find(c.names), std::string::npos) << c.board << "\n" << real.out;
        EXPECT_EQ(verdicts(real.out), verdicts(sim.out)) << c.board;
        EXPECT_FALSE(real.log.empty()) << c.board;
        expect_only_the_block(real.log, c.board);
    }
}

TEST_F(Rig, IoAnswersAsTheSimulatedBoardDoes)
{
    const char* commands[] = {
        "set A=0x37 then get B",
        "set --dir A=out,B=in,Cl=out,Ch=in A=0xc5 C.0=1 C.2=1 then get B C",
        "counter 0 --mode 2 --load 1000 then counter 0 status",
        "counter 2 --mode 0 --load 0x1234 then counter 2 status",
        "get A B C",
    };
    const std::string io = shell_quoted(built("vx420-io"));
    for (const char* command : commands) {
        const RigRun real = on_rig("--loopback", io + " " + command);
        const RigRun sim = simulated(io + " --sim --loopback " + command);
        EXPECT_EQ(real.status, 0) << command << "\n" << real.err;
        EXPECT_EQ(real.status, sim.status) << command;
        EXPECT_EQ(real.out, sim.out) << command;
        expect_only_the_block(real.log, command);
    }
    // A counter that counts: two reads of a running counter differ, on the real back-end too.
    const RigRun counting = on_rig("", io + " counter 1 --mode 2 --load 60000 then counter 1 read then counter 1 read");
    ASSERT_EQ(counting.status, 0) << counting.err;
    std::istringstream reads(counting.out);
    std::string first, second;
    std::getline(reads, first);
    std::getline(reads, second);
    EXPECT_NE(first, second) << counting.out;
}

TEST_F(Rig, AStoppedSelftestLeavesThePortsInputs)
{
    // A burn-in stopped by SIGINT once its first run is reported: the rig passes the signal on.
    const std::string log = (dir.path / "access.jsonl").string();
    int out_pipe[2];
    ASSERT_EQ(::pipe(out_pipe), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(out_pipe[1], 1);
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        const std::string rig = built("vx420-port-rig"), selftest = built("vx420-selftest");
        ::execl(rig.c_str(), rig.c_str(), "--log", log.c_str(), "--loopback", "--", selftest.c_str(), "--plug",
                "loopback", "--duration", "60s", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    bool signalled = false;
    while ((n = ::read(out_pipe[0], buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<std::size_t>(n));
        if (!signalled && out.find("loopback:") != std::string::npos) {
            ::kill(pid, SIGINT);
            signalled = true;
        }
    }
    ::close(out_pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(signalled) << out;
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 130) << out;
    const std::vector<Access> accesses = read_log(log);
    expect_only_the_block(accesses, "stopped selftest");
    // The last write to the 8255 is the mode word that makes every port an input.
    const Access* last_ppi_out = nullptr;
    for (const Access& a : accesses)
        if (a.out && a.port >= 768 && a.port <= 771) last_ppi_out = &a;
    ASSERT_NE(last_ppi_out, nullptr);
    EXPECT_EQ(last_ppi_out->port, 771);
    EXPECT_EQ(last_ppi_out->value, 0x9B);
}

TEST_F(Rig, AClaimedBlockIsNeverAccessed)
{
    const std::string claimed = "0000-001f : dma1\n0300-030f : vx-claimer\n03f8-03ff : serial\n";
    for (const std::string& command : {built("vx420-selftest") + " --plug loopback", built("vx420-io") + " get A"}) {
        const RigRun r = on_rig("--loopback", command, claimed);
        EXPECT_EQ(r.status, 3) << command << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find("is claimed by \"vx-claimer\""), std::string::npos) << command << "\n" << r.err;
        EXPECT_TRUE(r.log.empty()) << command << ": " << r.log.size() << " accesses";
    }
}

// The screen program under tmux on the rig: the timer test on a healthy and on a broken board,
// the digital I/O screen reading a written byte back through the plug.
class RigScreen : public Rig {
protected:
    void start(const std::string& board)
    {
        std::vector<std::string> command = {built("vx420-port-rig"), "--log", (dir.path / "screen.jsonl").string()};
        std::istringstream words(board);
        for (std::string w; words >> w;) command.push_back(w);
        command.push_back("--");
        command.push_back(built("vx420dg"));
        std::string error;
        ASSERT_TRUE(tmux.start(command, &error)) << error;
        ASSERT_TRUE(tmux.wait_for_text(9, 7, "512", 15s)) << tmux.capture();
        ASSERT_TRUE(tmux.send_keys({"Down", "Down", "Enter"}));
        ASSERT_TRUE(tmux.wait_for_text(4, 6, " Description", 5s)) << tmux.capture();
    }

    std::vector<std::string> timer_results()
    {
        tmux.send_literal("T");
        std::vector<std::string> shown;
        for (int row : {9, 11, 13}) {
            EXPECT_TRUE(tmux.wait_for(
                [&](const std::vector<std::string>&) {
                    const std::string t = tmux.text(58, row, 3);
                    return t == "OK " || t == "???";
                },
                20s))
                << "row " << row << "\n"
                << tmux.capture();
            shown.push_back(tmux.text(58, row, 3));
        }
        return shown;
    }

    testing_support::TmuxSession tmux;
};

TEST_F(RigScreen, TimerTestShowsOkOnAHealthyBoard)
{
    start("--loopback");
    EXPECT_EQ(timer_results(), (std::vector<std::string>{"OK ", "OK ", "OK "}));
}

TEST_F(RigScreen, TimerTestFailsADeadCounter)
{
    // Counter 2: a failed counter 1 would send the screen to the chained checks, whose count of
    // counter 2 on a board without the chain jumper says nothing.
    start("--dead-counter 2");
    EXPECT_EQ(timer_results(), (std::vector<std::string>{"OK ", "OK ", "???"}));
}

TEST_F(RigScreen, DigitalIoReadsTheWrittenByteBackThroughThePlug)
{
    start("--loopback");
    tmux.send_literal("O");
    ASSERT_TRUE(tmux.wait_for_text(14, 9, " Port A      IN", 5s)) << tmux.capture();
    tmux.send_literal("A");
    ASSERT_TRUE(tmux.wait_for_text(14, 9, " Port A     OUT", 5s)) << tmux.capture();
    tmux.send_literal("G");
    ASSERT_TRUE(tmux.wait_for_text(48, 3, "Port A:", 5s)) << tmux.capture();
    tmux.send_literal("1");
    tmux.send_keys({"Left"});
    tmux.send_literal("1");
    tmux.send_literal("A");
    EXPECT_TRUE(tmux.wait_for(
        [&](const std::vector<std::string>&) {
            return tmux.text(56, 5, 8) == "00000011" && tmux.text(56, 13, 8) == "00000011" &&
                   tmux.text(56, 15, 4) == "3   ";
        },
        5s))
        << tmux.capture();
    EXPECT_EQ(tmux.text(48, 11, 13), "Port B: INPUT");
}

} // namespace
