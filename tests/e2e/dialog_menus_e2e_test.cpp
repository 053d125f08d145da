// The base address dialog and the menus in a real terminal: glyphs, the S1 levers, choosing
// 768, the PPI menu's toggle, leaving through Exit; the ASCII fallback; a bad option.
#include "harness/pty_terminal.h"
#include "support/command.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <cstdio>

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// Runs the simulator in a pseudo-terminal, from the address dialog through the menus to its exit,
// and reads back glyphs, colours, exit status and terminal modes. sim() prepares the launch, and
// the interactive tests wait for the text or state a key should produce before they send the next
// one, because the program draws in its own time. The last test needs no terminal and goes through
// a shell command instead.
constexpr auto startup = 10s; // calibration takes one second; sanitizer builds start slower
constexpr auto step = 5s;

// The options follow the program name in argv. The default locale is UTF-8, so a test of the ASCII
// fallback has to pass another one.
Launch sim(std::vector<std::string> args = {}, std::string lang = "C.UTF-8")
{
    Launch l;
    l.argv = {build_path("vx420dg-sim")};
    l.argv.insert(l.argv.end(), args.begin(), args.end());
    l.lang = std::move(lang);
    l.cwd = build_path("");
    return l;
}

// Esc and Down in one burst are Alt+Down (urxvt sends Alt+Down so), which the PPI menu does
// not act on; an Esc of its own then closes it, and Down moves the main menu's selection from
// Digital I/O to I/O Connector.
TEST(DialogAndMenus, EscAndDownInOneBurstAreAltDownAndEscThenDownMoveOn)
{
    PtyTerminal t;
    ASSERT_TRUE(t.start(sim()));
    ASSERT_TRUE(t.wait_for_text(1, 25, " Esc-Exit Program ", startup)) << t.dump();
    t.send_key(VTERM_KEY_ENTER);
    ASSERT_TRUE(t.wait_for_text(4, 6, " Description", step)) << t.dump();
    t.send_char('o');
    ASSERT_TRUE(t.wait_for_text(14, 9, " Port A      IN", step)) << t.dump();
    t.send_bytes("\033\033[B");
    t.send_bytes("\033");
    ASSERT_TRUE(t.wait_for_frame([&] { return t.text(12, 6, 1) != "┌"; }, step)) << t.dump();
    EXPECT_EQ(t.cell(5, 8).pc_bg(), 0) << "Digital I/O still selected\n" << t.dump_colours(8);
    t.send_key(VTERM_KEY_DOWN);
    ASSERT_TRUE(t.wait_for_frame([&] { return t.cell(5, 9).pc_bg() == 0; }, step)) << t.dump_colours(9);
    EXPECT_EQ(t.text(4, 9, 14), " I/O Connector");
    t.kill(SIGTERM);
}

TEST(DialogAndMenus, ChooseAddressToggleAPortAndExit)
{
    PtyTerminal t;
    ASSERT_TRUE(t.start(sim()));
    // Row 25 is drawn last: once it is there, the whole first screen is.
    ASSERT_TRUE(t.wait_for_text(1, 25, " Esc-Exit Program ", startup)) << t.dump();
    ASSERT_TRUE(t.wait_for_text(33, 5, "Set Base Address", step)) << t.dump();
    EXPECT_EQ(t.text(6, 4, 2), "┌─");
    EXPECT_EQ(t.text(74, 11, 1), "┘");
    EXPECT_EQ(t.text(6, 6, 1), "├");
    EXPECT_EQ(t.text(35, 19, 11), "┌─────────┐");
    EXPECT_EQ(t.text(36, 20, 9), "▄ ▄ ▄ ▄ ▄") << "512: every lever down";
    EXPECT_EQ(t.cell(9, 7).pc_bg(), 0) << "512 selected: selected_bg";
    EXPECT_EQ(t.cell(9, 7).pc_fg(), 15);

    t.send_key(VTERM_KEY_DOWN);
    t.send_key(VTERM_KEY_DOWN);
    // The picture follows the selection before Enter is pressed. Waiting for it also ensures that
    // the colours read next belong to the new selection.
    ASSERT_TRUE(t.wait_for_text(36, 20, "▄ ▄ ▄ ▄ ▀", step)) << "768: only lever 4 up\n" << t.dump();
    EXPECT_EQ(t.cell(9, 9).pc_bg(), 0) << "768 selected";
    EXPECT_EQ(t.cell(9, 7).pc_bg(), 7) << "512 back to menu_bg";

    t.send_key(VTERM_KEY_ENTER);
    ASSERT_TRUE(t.wait_for_text(72, 1, " at 768", step)) << t.dump();
    ASSERT_TRUE(t.wait_for_text(4, 6, " Description", step)) << t.dump();
    EXPECT_EQ(t.text(1, 20, 10), "          ") << "the switch picture is gone";

    t.send_char('o');
    ASSERT_TRUE(t.wait_for_text(14, 9, " Port A      IN", step)) << t.dump();
    t.send_char('A');
    ASSERT_TRUE(t.wait_for_text(14, 9, " Port A     OUT", step)) << t.dump();
    t.send_key(VTERM_KEY_ESCAPE);
    // The popup must be gone before the next key, so that x reaches the main menu and chooses Exit
    // there.
    ASSERT_TRUE(t.wait_for([&] { return t.text(12, 6, 1) != "┌"; }, step)) << t.dump();
    t.send_char('x');
    ExitStatus status;
    ASSERT_TRUE(t.wait_exit(&status, step)) << t.dump();
    EXPECT_EQ(describe(status), "exit 0");
    // Echo and line input must be on again after the exit, or the user's shell would be left
    // without them.
    const termios modes = t.modes();
    EXPECT_TRUE(modes.c_lflag & ECHO);
    EXPECT_TRUE(modes.c_lflag & ICANON);
    EXPECT_FALSE(t.on_alternate_screen());
}

TEST(DialogAndMenus, AsciiFallbackOutsideUtf8)
{
    PtyTerminal t;
    // Both sides leave UTF-8: the program through its locale, the terminal through the flag below.
    Launch l = sim({}, "C");
    l.terminal_utf8 = false;
    ASSERT_TRUE(t.start(l));
    ASSERT_TRUE(t.wait_for_text(1, 25, " Esc-Exit Program ", startup)) << t.dump();
    ASSERT_TRUE(t.wait_for_text(33, 5, "Set Base Address", step)) << t.dump();
    // Corners, edges and a junction of the frame, and one switch lever: places where the UTF-8 run
    // draws characters outside ASCII.
    for (auto [column, row] : std::vector<std::pair<int, int>>{{6, 4}, {7, 4}, {74, 11}, {6, 5}, {6, 6}, {36, 20}}) {
        const Cell c = t.cell(column, row);
        EXPECT_LT(c.ch, 128u) << column << "," << row;
        // Above 32 rules out a blank, so a glyph that was dropped rather than replaced fails as
        // well.
        EXPECT_GT(c.ch, 32u) << column << "," << row;
    }
    t.send_key(VTERM_KEY_DOWN);
    t.send_key(VTERM_KEY_DOWN);
    t.send_key(VTERM_KEY_ENTER);
    ASSERT_TRUE(t.wait_for_text(72, 1, " at 768", step)) << t.dump();
    ASSERT_TRUE(t.wait_for_text(4, 6, " Description", step)) << t.dump();
    t.send_char('x');
    ExitStatus status;
    ASSERT_TRUE(t.wait_exit(&status, step));
    EXPECT_EQ(describe(status), "exit 0");
}

TEST(DialogAndMenus, BadOptionExitsWithUsage)
{
    PtyTerminal t;
    // 700 is refused while the options are read, so the test waits for the exit and not for a
    // dialog.
    Launch l = sim({"--board-at", "700"});
    l.rows = 60; // the whole usage fits below the message
    ASSERT_TRUE(t.start(l));
    ExitStatus status;
    ASSERT_TRUE(t.wait_exit(&status, step)) << t.dump();
    EXPECT_EQ(describe(status), "exit 2");
    EXPECT_EQ(t.text(1, 1, 24), "vx420dg-sim: --board-at:") << t.dump();
    EXPECT_EQ(t.text(1, 3, 28), "Usage: vx420dg-sim [options]") << t.dump();
    EXPECT_FALSE(t.on_alternate_screen()) << "the screen was never taken";
}

TEST(DialogAndMenus, WithoutATerminalItSaysSoAndExits)
{
    // A new session has no controlling terminal: /dev/tty cannot be opened.
    const std::string command = "setsid -w " + build_path("vx420dg-sim") + " </dev/null 2>&1";
    // With -w, setsid waits for the program and passes on its exit status, so the status checked
    // below is the simulator's own. Error output is merged in, so the message is found on either
    // stream.
    const testing_support::CommandResult r = testing_support::run_command(command);
    const int status = r.status;
    const std::string& text = r.output;
    EXPECT_EQ(status, 1) << status;
    // Searching backwards from position 0 can match only at the very start, so no other output may
    // come before the message.
    EXPECT_EQ(text.rfind("vx420dg-sim: no terminal", 0), 0u) << text;
    // Terminal control sequences start with the escape character, so its absence shows that none
    // were sent.
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << "nothing was drawn";
}

} // namespace
