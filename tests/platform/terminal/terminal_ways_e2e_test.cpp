// The terminal backend against the terminals and ways in and out that users have: keys in one
// burst, typing far ahead, keys at the too-small notice, terminals that cannot place the
// cursor or have no alternate screen, closed standard descriptors, and a hang-up no signal tells.
#include "harness/pty_terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using std::chrono::milliseconds;
using testing_support::ExitStatus;
using testing_support::Launch;
using testing_support::PtyTerminal;

constexpr milliseconds deadline{10000};

std::string keycodes() { return testing_support::build_path("vx420-keycodes"); }

Launch keycodes_at(std::string term, std::vector<std::string> args = {}, int columns = 80, int rows = 25)
{
    Launch launch;
    launch.argv = {keycodes()};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.term = std::move(term);
    launch.columns = columns;
    launch.rows = rows;
    return launch;
}

// The first screen of vx420-keycodes is there, complete.
bool ready(PtyTerminal& t)
{
    return t.wait_for([&] { return t.row_text(3).starts_with("last 0: [none]") && t.text(24, 4, 4) == " end"; },
                      deadline);
}

// Every row's text and colours, and the cursor.
std::string screen(const PtyTerminal& t)
{
    std::string all;
    for (int row = 1; row <= 25; ++row) all += t.row_text(row) + "\n" + t.dump_colours(row) + "\n";
    return all + "cursor " + std::to_string(t.cursor_column()) + "," + std::to_string(t.cursor_row()) +
           (t.cursor_visible() ? " shown" : " hidden");
}

bool shows_last(PtyTerminal& t, const std::string& line)
{
    return t.wait_for_frame([&] { return t.row_text(3).starts_with(line); }, deadline);
}

// Esc and a key in one burst are Alt with that key (kitty's Alt+Return, urxvt's Alt+Down), and
// Alt+Space a space; an Esc and a key apart in time stay two keys.
TEST(TerminalWays, EscAndAKeyInOneBurstAreAltWithTheKey)
{
    const struct {
        const char* name;
        const char* burst;
        const char* last;
    } cases[] = {
        {"Esc Down", "\033\033[B", "last 1: [0 160]"},
        {"Esc Enter", "\033\r", "last 1: [0 28]"},
        {"Esc Space", "\033 ", "last 1: [32]"},
    };
    for (const auto& c : cases) {
        PtyTerminal t;
        ASSERT_TRUE(t.start(keycodes_at("xterm-256color")));
        ASSERT_TRUE(ready(t)) << t.dump();
        t.send_bytes(c.burst);
        EXPECT_TRUE(shows_last(t, c.last)) << c.name << "\n" << t.dump();
        t.send_bytes("a");
        EXPECT_TRUE(shows_last(t, "last 2: [97]")) << c.name << "\n" << t.dump();
    }
    PtyTerminal t;
    ASSERT_TRUE(t.start(keycodes_at("xterm-256color")));
    ASSERT_TRUE(ready(t)) << t.dump();
    t.send_bytes("\033");
    ASSERT_TRUE(shows_last(t, "last 1: [27]")) << t.dump(); // once the Esc delay has passed
    t.send_bytes("\r");
    EXPECT_TRUE(shows_last(t, "last 2: [13]")) << t.dump();
}

TEST(TerminalWays, KeysTypedFarAheadAreAllDeliveredInOrder)
{
    PtyTerminal t;
    ASSERT_TRUE(t.start(keycodes_at("xterm-256color", {"--hold-keys", "1"})));
    ASSERT_TRUE(ready(t)) << t.dump();
    constexpr int typed = 600; // far beyond what one read of the terminal gives
    std::string burst;
    for (int i = 0; i < typed; ++i) burst += static_cast<char>('a' + i % 26);
    t.send_bytes(burst);
    ASSERT_TRUE(
        t.wait_for_frame([&] { return t.row_text(3).starts_with("last " + std::to_string(typed) + ":"); }, deadline))
        << t.dump();
    // The history's last lines are the last keys typed, in order.
    for (int back = 0; back < 5; ++back) {
        const int n = typed - back;
        const std::string line = "key " + std::to_string(n) + ": [" + std::to_string('a' + (n - 1) % 26) + "]";
        EXPECT_TRUE(t.row_text(25 - back).starts_with(line)) << line << "\n" << t.dump();
    }
}

// Sequences typed far ahead are cut where the terminal's buffer and the decoder's end; each is
// still one key once its rest is read, however long (here 200 ms, far beyond the Esc delay)
// the reader waited for room.
TEST(TerminalWays, SequencesTypedFarAheadAreEachOneKey)
{
    PtyTerminal t;
    ASSERT_TRUE(t.start(keycodes_at("xterm-256color", {"--hold-keys", "1", "--pause-ms", "200"})));
    ASSERT_TRUE(ready(t)) << t.dump();
    // Three letters, then a letter and Ctrl+Right 1,200 times: 8,403 bytes, the 4,096th byte
    // inside a sequence.
    constexpr int pairs = 1200, keys = 3 + 2 * pairs;
    std::string burst = "xyz";
    for (int i = 0; i < pairs; ++i) burst += std::string(1, static_cast<char>('a' + i % 26)) + "\033[1;5C";
    t.send_bytes(burst);
    ASSERT_TRUE(
        t.wait_for_frame([&] { return t.row_text(3).starts_with("last " + std::to_string(keys) + ":"); }, deadline))
        << t.dump();
    EXPECT_TRUE(t.row_text(3).starts_with("last " + std::to_string(keys) + ": [0 116]")) << t.dump();
    EXPECT_TRUE(t.row_text(24).starts_with("key " + std::to_string(keys - 1) + ": [" +
                                           std::to_string('a' + (pairs - 1) % 26) + "]"))
        << t.dump();
}

TEST(TerminalWays, KeysAtTheTooSmallNoticeRingTheBellAndTheScreenComesBackAsItWas)
{
    PtyTerminal t;
    ASSERT_TRUE(t.start(keycodes_at("xterm-256color")));
    ASSERT_TRUE(ready(t)) << t.dump();
    t.send_bytes("a");
    ASSERT_TRUE(shows_last(t, "last 1: [97]")) << t.dump();
    const std::string before = screen(t);
    const auto bells = [&] {
        const std::string out = t.raw_output();
        return std::count(out.begin(), out.end(), '\a');
    };
    const auto bells_before = bells();

    t.resize(60, 20);
    ASSERT_TRUE(t.wait_for_frame([&] { return t.dump().find("at least 80 x 25") != std::string::npos; }, deadline))
        << t.dump();
    EXPECT_NE(t.dump().find("Keys are ignored until it is large enough."), std::string::npos) << t.dump();
    t.send_bytes("xyz");
    EXPECT_TRUE(t.wait_for([&] { return bells() == bells_before + 3; }, deadline)) << bells() - bells_before;

    t.resize(80, 25);
    EXPECT_TRUE(t.wait_for_frame([&] { return screen(t) == before; }, deadline)) << t.dump();
    t.send_bytes("b");
    EXPECT_TRUE(shows_last(t, "last 2: [98]")) << "the keys at the notice were not delivered\n" << t.dump();
}

TEST(TerminalWays, ATerminalThatCannotPlaceTheCursorIsRefusedUntouched)
{
    for (const char* term : {"dumb", "no-such-terminal-type"}) {
        PtyTerminal t;
        ASSERT_TRUE(t.start(keycodes_at(term)));
        ExitStatus status;
        ASSERT_TRUE(t.wait_exit(&status, deadline)) << term;
        EXPECT_EQ(testing_support::describe(status), "exit 1") << term;
        const std::string out = t.raw_output();
        EXPECT_EQ(out.find('\033'), std::string::npos) << term << ": " << out;
        EXPECT_NE(out.find(std::string("vx420-keycodes: ") + (std::string(term) == "dumb"
                                                                  ? "the terminal type \"dumb\" cannot place the cursor"
                                                                  : "cannot use the terminal type")),
                  std::string::npos)
            << term << ": " << out;
        // An unknown type is told of one that is known; dumb is known.
        EXPECT_EQ(out.find("\ntry TERM=xterm-256color\r\n") != std::string::npos, std::string(term) != "dumb")
            << term << ": " << out;
        const termios now = t.modes(), before = t.initial_modes();
        EXPECT_EQ(now.c_lflag, before.c_lflag) << term;
        EXPECT_EQ(now.c_iflag, before.c_iflag) << term;
    }
}

// Without an alternate screen the shell's prompt follows on the program's last frame: after
// Ctrl+C a cleared screen with the cursor home.
TEST(TerminalWays, WithoutAnAlternateScreenTheLastFrameIsACleanOne)
{
    for (const char* term : {"vt100", "linux"}) {
        PtyTerminal t;
        ASSERT_TRUE(t.start(keycodes_at(term)));
        ASSERT_TRUE(ready(t)) << t.dump();
        t.send_bytes("\003");
        ExitStatus status;
        ASSERT_TRUE(t.wait_exit(&status, deadline)) << term;
        EXPECT_EQ(testing_support::describe(status), "exit 0") << term;
        for (int row = 1; row <= 25; ++row) EXPECT_EQ(t.row_text(row), std::string(80, ' ')) << term << " row " << row;
        EXPECT_EQ(t.cursor_column(), 1) << term;
        EXPECT_EQ(t.cursor_row(), 1) << term;
    }
}

// A closed standard descriptor is not taken by the tty: the screen and keys work, and every
// way out gives the terminal back.
TEST(TerminalWays, ClosedStandardDescriptorsLeaveTheTerminalWorking)
{
    for (const char* closing : {"2>&-", "0<&- 1>&- 2>&-"}) {
        for (const char* leave : {"ctrl-c", "sigterm"}) {
            PtyTerminal t;
            Launch launch;
            launch.argv = {"/bin/sh", "-c", "exec " + keycodes() + " " + closing};
            ASSERT_TRUE(t.start(launch));
            ASSERT_TRUE(ready(t)) << closing << "\n" << t.dump();
            t.send_bytes("\033OP");
            EXPECT_TRUE(shows_last(t, "last 1: [0 59]")) << closing << "\n" << t.dump();
            if (std::string(leave) == "ctrl-c") t.send_bytes("\003");
            else t.kill(SIGTERM);
            ExitStatus status;
            ASSERT_TRUE(t.wait_exit(&status, deadline)) << closing << " " << leave;
            EXPECT_EQ(testing_support::describe(status), std::string(leave) == "ctrl-c" ? "exit 0" : "exit 143");
            const termios now = t.modes(), before = t.initial_modes();
            EXPECT_EQ(now.c_lflag, before.c_lflag) << closing << " " << leave;
            EXPECT_FALSE(t.on_alternate_screen()) << closing << " " << leave;
        }
    }
}

// A shell that ignores SIGHUP passes none on when the terminal closes; the hung-up tty itself
// ends the program as SIGHUP would.
TEST(TerminalWays, AHangUpWithoutSighupEndsTheProgram)
{
    PtyTerminal t;
    Launch launch;
    launch.argv = {"/bin/sh", "-c", "trap '' HUP; " + keycodes() + "; exit $?"};
    ASSERT_TRUE(t.start(launch));
    ASSERT_TRUE(ready(t)) << t.dump();
    t.hang_up();
    ExitStatus status;
    ASSERT_TRUE(t.wait_exit(&status, deadline)) << "still running after the hang-up";
    EXPECT_EQ(testing_support::describe(status), "exit 129");
}

} // namespace
