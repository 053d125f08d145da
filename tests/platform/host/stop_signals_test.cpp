// The stop signals: each asks to stop and is told, the actions from before come back, and where
// the program chose it a second signal makes the board safe and ends the process at once.
#include "platform/host/stop_signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::host::SecondSignal;
using platform::host::stop_signal;
using platform::host::StopSignals;

void (*handler_of(int s))(int)
{
    struct sigaction now {};
    sigaction(s, nullptr, &now);
    return now.sa_handler;
}

extern "C" void handler_before(int) {}

TEST(StopSignals, EachAsksToStopAndTheActionsBeforeComeBack)
{
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        for (int t : {SIGINT, SIGTERM, SIGHUP}) std::signal(t, t == s ? handler_before : SIG_DFL);
        {
            const StopSignals signals(SecondSignal::asks_again);
            EXPECT_EQ(stop_signal().load(), 0);
            ASSERT_EQ(::raise(s), 0);
            EXPECT_EQ(stop_signal().load(), s);
            // Asked again, the latest is the one told, and the process goes on.
            const int other = s == SIGINT ? SIGTERM : SIGINT;
            ASSERT_EQ(::raise(other), 0);
            EXPECT_EQ(stop_signal().load(), other);
        }
        EXPECT_EQ(handler_of(s), handler_before) << s;
        EXPECT_NE(stop_signal().load(), 0) << "still told once the scope has ended";
        std::signal(s, SIG_DFL);
    }
}

// nohup and a shell's background jobs start a program with a signal ignored: it stays ignored,
// and the others are caught as ever.
TEST(StopSignals, OneIgnoredAtTheStartStaysIgnored)
{
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        for (int t : {SIGINT, SIGTERM, SIGHUP}) std::signal(t, t == s ? SIG_IGN : SIG_DFL);
        {
            const StopSignals signals(SecondSignal::ends_now);
            EXPECT_EQ(handler_of(s), SIG_IGN) << s;
            ASSERT_EQ(::raise(s), 0);
            EXPECT_EQ(stop_signal().load(), 0) << s;
            const int other = s == SIGHUP ? SIGTERM : SIGHUP;
            ASSERT_EQ(::raise(other), 0);
            EXPECT_EQ(stop_signal().load(), other) << s;
        }
        EXPECT_EQ(handler_of(s), SIG_IGN) << s;
        std::signal(s, SIG_DFL);
    }
}

int pipe_end = -1;
void board_safe_now() { (void)!::write(pipe_end, "safe", 4); }

TEST(StopSignals, ASecondSignalCanMakeTheBoardSafeAndEndTheProcess)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        pipe_end = fds[1];
        const StopSignals signals(SecondSignal::ends_now, board_safe_now);
        ::raise(SIGHUP);
        if (stop_signal().load() != SIGHUP) ::_exit(1); // the first only asks
        ::raise(SIGTERM);
        ::_exit(2); // not reached: the second ends the process
    }
    ::close(fds[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    char got[16] = {};
    const ssize_t n = ::read(fds[0], got, sizeof got);
    ::close(fds[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_EQ(std::string(got, n > 0 ? static_cast<std::size_t>(n) : 0), "safe");
}

} // namespace
