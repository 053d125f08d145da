// What the terminal backend asks of the kernel for one key, read through strace: each key's
// frame is one write() to the terminal, with no signal-action or signal-mask calls and no read
// of an empty wake pipe; and the first write switches off the reports an earlier program left
// on (mouse, focus, bracketed paste, the kitty keyboard flags).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "harness/pty_terminal.h"

namespace {

using namespace std::chrono_literals;
using testing_support::PtyTerminal;

std::vector<std::string> log_lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool is_tty_write(const std::string& line)
{
    return line.find(" write(") != std::string::npos &&
           (line.find("</dev/tty>") != std::string::npos || line.find("</dev/pts/") != std::string::npos);
}

// The selected item's row in the main menu (rows 6 to 10), by its black background.
int selected_item(const PtyTerminal& t)
{
    for (int row = 6; row <= 10; ++row)
        if (t.cell(5, row).pc_bg() == 0) return row;
    return 0;
}

TEST(FrameWrites, OneWriteAKeyAndTheReportsSwitchedOffFirst)
{
    char dir[] = "/tmp/vx420-strace-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string log = std::string(dir) + "/calls";
    PtyTerminal t;
    testing_support::Launch launch;
    launch.argv = {"strace",
                   "-f",
                   "-y",
                   "-s",
                   "65536",
                   "-e",
                   "trace=write,read,rt_sigaction,rt_sigprocmask",
                   "-e",
                   "signal=none",
                   "-o",
                   log,
                   testing_support::build_path("vx420dg-sim")};
    ASSERT_TRUE(t.start(launch));
    ASSERT_TRUE(t.wait_for_text(1, 25, " Esc-Exit Program", 30s)) << t.dump();
    t.send_key(VTERM_KEY_ENTER);
    ASSERT_TRUE(t.wait_for([&] { return selected_item(t) == 6; }, 10s)) << t.dump();
    t.wait_quiet(300ms, 5s);

    const std::vector<std::string> before = log_lines(log);
    constexpr int keys = 8;
    for (int i = 0; i < keys; ++i) {
        const int to = selected_item(t) == 10 ? 6 : selected_item(t) + 1;
        t.send_key(VTERM_KEY_DOWN);
        ASSERT_TRUE(t.wait_for([&] { return selected_item(t) == to; }, 10s)) << t.dump();
        t.wait_quiet(60ms, 5s);
    }
    t.wait_quiet(300ms, 5s);
    const std::vector<std::string> after = log_lines(log);
    t.kill(SIGTERM);
    testing_support::ExitStatus status;
    t.wait_exit(&status, 10s);

    // The first write to the terminal carries the switches.
    std::string first;
    for (const std::string& line : before)
        if (is_tty_write(line)) {
            first = line;
            break;
        }
    for (const char* off : {"\\33[?1000l", "\\33[?1002l", "\\33[?1003l", "\\33[?1006l", "\\33[?1015l", "\\33[?1004l",
                            "\\33[?2004l", "\\33[=0;1u"})
        EXPECT_NE(first.find(off), std::string::npos) << off << " in the first write:\n" << first;

    int tty_writes = 0, signal_calls = 0, empty_reads = 0;
    std::string calls;
    for (std::size_t i = before.size(); i < after.size(); ++i) {
        const std::string& line = after[i];
        calls += line.substr(0, 160) + "\n";
        if (is_tty_write(line)) ++tty_writes;
        if (line.find("rt_sigaction(") != std::string::npos || line.find("rt_sigprocmask(") != std::string::npos)
            ++signal_calls;
        if (line.find(" read(") != std::string::npos && line.find("EAGAIN") != std::string::npos) ++empty_reads;
    }
    EXPECT_EQ(tty_writes, keys) << calls;
    EXPECT_EQ(signal_calls, 0) << calls;
    EXPECT_EQ(empty_reads, 0) << calls;
    std::remove(log.c_str());
    rmdir(dir);
}

} // namespace
