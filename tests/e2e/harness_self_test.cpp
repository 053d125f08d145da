// The end-to-end harness checked against small shell commands: screen and colours read back,
// keys encoded as xterm sends them, exit statuses, pty modes, resizing, and the tmux helper.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "harness/pty_terminal.h"
#include "harness/tmux_session.h"

namespace {

using namespace std::chrono_literals;
using testing_support::Cell;
using testing_support::ExitStatus;
using testing_support::Launch;
using testing_support::PtyTerminal;

// The script's own exit status is what the harness reports, since sh is the direct child; a script
// that ends in exec hands that place to the program it starts.
Launch shell(const std::string& script) { return Launch{.argv = {"/bin/sh", "-c", script}}; }

// ASSERT_TRUE needs a function returning void, and it leaves only this helper: after a failed
// start the calling test still runs on to its next check.
void start(PtyTerminal& t, const Launch& launch)
{
    std::string error;
    ASSERT_TRUE(t.start(launch, &error)) << error;
}

TEST(Harness, ReadsTextColoursAndAttributesAtTheirCells)
{
    PtyTerminal t;
    // Bright white on blue (ANSI 97;44), then bold blink reverse underline red on cyan at (10,3),
    // a 256-colour cell, and a box-drawing glyph in UTF-8.
    start(t, shell("printf '\\033[2J\\033[1;1H\\033[97;44m Quellmark\\033[0m"
                   "\\033[3;10H\\033[1;5;7;4;31;46mX\\033[0m"
                   "\\033[4;1H\\033[38;5;200;48;5;17mY\\033[0m"
                   "\\033[25;80H\\342\\224\\200'; sleep 5"));
    // The glyph at (80,25) is the last thing printed, so once it shows, all the earlier cells have
    // been drawn too. The sleep keeps the child alive while they are read.
    ASSERT_TRUE(t.wait_for_text(80, 25, "\u2500", 5s)) << t.dump();
    EXPECT_EQ(t.text(1, 1, 10), " Quellmark");
    Cell q = t.cell(2, 1);
    EXPECT_EQ(q.text, "Q");
    // ANSI 97 is bright white, 8 + 7 = 15, and 44 is background 4. The pc_ functions give the same
    // colours in PC numbering, where blue 4 becomes 1 and white stays 15.
    EXPECT_EQ(q.fg, 15);
    EXPECT_EQ(q.bg, 4);
    EXPECT_EQ(q.pc_fg(), 15);
    EXPECT_EQ(q.pc_bg(), 1); // PC blue
    EXPECT_FALSE(q.bold || q.blink || q.reverse || q.underline);

    Cell x = t.cell(10, 3);
    EXPECT_EQ(x.ch, U'X');
    EXPECT_TRUE(x.bold && x.blink && x.reverse && x.underline);
    // Attributes don't alter the colours: bold leaves red at 4 instead of brightening it to 12,
    // and reverse does not exchange foreground and background.
    EXPECT_EQ(x.pc_fg(), 4); // ANSI red is PC 4
    EXPECT_EQ(x.pc_bg(), 3); // ANSI cyan is PC 3

    Cell y = t.cell(1, 4);
    EXPECT_EQ(y.fg, 200);
    EXPECT_EQ(y.bg, 17);
    // Colour 200 has no counterpart among the 16 PC colours and gives -2, distinct from the -1 of
    // a default colour.
    EXPECT_EQ(y.pc_fg(), -2);

    Cell blank = t.cell(40, 10);
    EXPECT_EQ(blank.text, " ");
    EXPECT_EQ(blank.fg, -1);
    EXPECT_EQ(blank.bg, -1);
    EXPECT_EQ(t.cell(81, 1).text, " "); // outside the screen: a blank, no crash
    // The dump closes a row with '|', so this finds the glyph in the last column with the blank of
    // column 79 before it.
    EXPECT_NE(t.dump().find(" \u2500|\n"), std::string::npos) << t.dump();
    t.kill(SIGKILL);
}

TEST(Harness, PcColourNumbersSwapBlueAndRed)
{
    // Going from PC to ANSI swaps bit 0 and bit 2 and keeps green and brightness: 1 (blue) becomes
    // 4, 3 becomes 6, 11 becomes 14. The swap undoes itself, so the same table checks both
    // directions.
    const int ansi_of_pc[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int pc = 0; pc < 16; ++pc) {
        EXPECT_EQ(testing_support::ansi_colour(pc), ansi_of_pc[pc]) << "PC colour " << pc;
        EXPECT_EQ(testing_support::pc_colour(ansi_of_pc[pc]), pc) << "PC colour " << pc;
    }
    EXPECT_EQ(testing_support::pc_colour(-1), -1);
}

// One key press and the bytes the child must receive. Either key or ch is used, never both: ch is
// 0 in rows that name a key, and mod goes with whichever is sent.
struct KeyCase {
    const char* name;
    int key; // a VTermKey; VTERM_KEY_NONE: a character
    uint32_t ch;
    VTermModifier mod;
    const char* bytes; // as od prints them
};

// What xterm sends once a program has switched to application cursor keys, as ncurses'
// keypad mode does; the terminfo entry of xterm-256color expects exactly these.
const KeyCase key_cases[] = {
    {"Up", VTERM_KEY_UP, 0, VTERM_MOD_NONE, "1b 4f 41"},
    {"Right", VTERM_KEY_RIGHT, 0, VTERM_MOD_NONE, "1b 4f 43"},
    {"Home", VTERM_KEY_HOME, 0, VTERM_MOD_NONE, "1b 4f 48"},
    {"PgDn", VTERM_KEY_PAGEDOWN, 0, VTERM_MOD_NONE, "1b 5b 36 7e"},
    {"F1", VTERM_KEY_FUNCTION(1), 0, VTERM_MOD_NONE, "1b 4f 50"},
    {"F5", VTERM_KEY_FUNCTION(5), 0, VTERM_MOD_NONE, "1b 5b 31 35 7e"},
    {"F10", VTERM_KEY_FUNCTION(10), 0, VTERM_MOD_NONE, "1b 5b 32 31 7e"},
    {"Ctrl+F1", VTERM_KEY_FUNCTION(1), 0, VTERM_MOD_CTRL, "1b 5b 31 3b 35 50"},
    {"Enter", VTERM_KEY_ENTER, 0, VTERM_MOD_NONE, "0d"},
    {"Esc", VTERM_KEY_ESCAPE, 0, VTERM_MOD_NONE, "1b"},
    {"Tab", VTERM_KEY_TAB, 0, VTERM_MOD_NONE, "09"},
    {"Ctrl+C", VTERM_KEY_NONE, 'c', VTERM_MOD_CTRL, "03"},
    {"Alt+X", VTERM_KEY_NONE, 'x', VTERM_MOD_ALT, "1b 78"},
    {"a", VTERM_KEY_NONE, 'a', VTERM_MOD_NONE, "61"},
};

// The row whose text starts with `prefix`, or 0.
int row_starting(const PtyTerminal& t, const std::string& prefix)
{
    // Rows count from 1, which leaves 0 free to mean "not found" and to serve as false. The '>'
    // that ends a prompt keeps "K1>" from matching the row of "K10>".
    for (int r = 1; r <= 25; ++r)
        if (t.text(1, r, static_cast<int>(prefix.size())) == prefix) return r;
    return 0;
}

// od puts a space before each byte and screen text is padded with blanks, so both ends must go
// before comparing. Text of blanks alone becomes empty.
std::string trimmed(std::string s)
{
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    return s;
}

// The script turns opost and onlcr back on after raw, so that od's newline also returns to column
// 1; row_starting finds prompts only there.
TEST(Harness, KeysArriveAsXtermSendsThemAndFollowCursorKeyMode)
{
    PtyTerminal t;
    // Each prompt reads one key's bytes in raw mode and prints them in hex; after the first
    // key the program switches to application cursor keys.
    start(t, shell("stty raw -echo opost onlcr; printf 'K0>'; dd bs=64 count=1 2>/dev/null | od -An -tx1;"
                   "printf '\\033[?1h'; n=0; while :; do n=$((n+1)); printf 'K%d>' $n;"
                   " dd bs=64 count=1 2>/dev/null | od -An -tx1; done"));
    // Polls until the hex after the prompt matches. For "K0>" it reads 60 cells from column 4 and
    // trims them to "1b 5b 41". While the prompt is absent, r is 0 and the text is not read.
    auto key_row_shows = [&](const std::string& prompt, const std::string& bytes) {
        return t.wait_for(
            [&] {
                int r = row_starting(t, prompt);
                return r && trimmed(t.text(static_cast<int>(prompt.size()) + 1, r, 60)) == bytes;
            },
            5s);
    };
    // The prompt is printed after stty, so seeing it means raw mode is on. A key sent earlier
    // could be echoed, or held back until a newline.
    ASSERT_TRUE(t.wait_for([&] { return row_starting(t, "K0>") != 0; }, 5s)) << t.dump();
    t.send_key(VTERM_KEY_UP);
    ASSERT_TRUE(key_row_shows("K0>", "1b 5b 41")) << "Up in normal cursor mode\n" << t.dump();

    int n = 0;
    for (const KeyCase& c : key_cases) {
        // The first case uses K1. Its prompt follows the cursor mode switch in the same output, so
        // the emulator has taken in the switch before the key is encoded. Waiting for each prompt
        // also keeps two keys from landing in one dd read.
        std::string prompt = "K" + std::to_string(++n) + ">";
        ASSERT_TRUE(t.wait_for([&] { return row_starting(t, prompt) != 0; }, 5s)) << c.name << "\n" << t.dump();
        if (c.key == VTERM_KEY_NONE) t.send_char(c.ch, c.mod);
        else t.send_key(static_cast<VTermKey>(c.key), c.mod);
        // A wrong encoding is recorded and the loop goes on, so one run reports every mismatching
        // key.
        EXPECT_TRUE(key_row_shows(prompt, c.bytes)) << c.name << " should send " << c.bytes << "\n" << t.dump();
    }
    t.kill(SIGKILL);
}

TEST(Harness, ReportsExitCodesAndSignals)
{
    {
        PtyTerminal t;
        start(t, shell("printf bye; exit 3"));
        ExitStatus s;
        ASSERT_TRUE(t.wait_exit(&s, 5s));
        // raw is copied from the result itself, so the comparison decides only on exited, code and
        // signal.
        EXPECT_EQ(s, (ExitStatus{.exited = true, .code = 3, .signal = 0, .raw = s.raw}));
        EXPECT_EQ(t.text(1, 1, 3), "bye"); // the last output is on the screen after the end
        EXPECT_FALSE(t.running());
    }
    {
        PtyTerminal t;
        start(t, Launch{.argv = {"sleep", "30"}});
        EXPECT_TRUE(t.running());
        ExitStatus s;
        // The child sleeps 30 s, so this wait must time out and return false, leaving the child
        // running for the signal below.
        EXPECT_FALSE(t.wait_exit(&s, 50ms));
        t.kill(SIGTERM);
        ASSERT_TRUE(t.wait_exit(&s, 5s));
        EXPECT_FALSE(s.exited);
        EXPECT_EQ(s.signal, SIGTERM);
        EXPECT_EQ(testing_support::describe(s), "signal 15");
    }
    {
        // Ctrl+C through the line discipline of a cooked tty is SIGINT.
        PtyTerminal t;
        start(t, shell("printf ready; exec cat"));
        ASSERT_TRUE(t.wait_for_text(1, 1, "ready", 5s)) << t.dump();
        t.send_char('c', VTERM_MOD_CTRL);
        ExitStatus s;
        ASSERT_TRUE(t.wait_exit(&s, 5s));
        EXPECT_EQ(s.signal, SIGINT) << testing_support::describe(s);
    }
    {
        PtyTerminal t;
        // start itself succeeds for a program that does not exist; the failure appears as exit
        // status 127, as a shell reports a command not found.
        start(t, Launch{.argv = {"/nonexistent/program"}});
        ExitStatus s;
        ASSERT_TRUE(t.wait_exit(&s, 5s));
        EXPECT_EQ(testing_support::describe(s), "exit 127");
    }
}

TEST(Harness, WaitingEndsSoonAfterTheChildDies)
{
    PtyTerminal t;
    start(t, shell("printf 'dying'; exit 1"));
    auto begin = std::chrono::steady_clock::now();
    // The condition can never hold, so only the child's death or the 60 s limit ends the wait; the
    // 10 s bound below tells the two apart.
    EXPECT_FALSE(t.wait_for([] { return false; }, 60s));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
    EXPECT_EQ(t.text(1, 1, 5), "dying");
}

TEST(Harness, ModesOfThePtyAreReadableAfterTheChildEnded)
{
    PtyTerminal t;
    start(t, shell("stty raw -echo; printf done"));
    EXPECT_TRUE(t.initial_modes().c_lflag & ECHO);
    EXPECT_TRUE(t.initial_modes().c_lflag & ICANON);
    ExitStatus s;
    ASSERT_TRUE(t.wait_exit(&s, 5s));
    EXPECT_FALSE(t.modes().c_lflag & ECHO); // left raw: a test sees it
    EXPECT_FALSE(t.modes().c_lflag & ICANON);

    PtyTerminal restored;
    // stty -g prints the current modes in a form stty accepts back, so this child ends with the
    // modes it started with.
    start(restored, shell("saved=$(stty -g); stty raw -echo; stty \"$saved\"; printf done"));
    ASSERT_TRUE(restored.wait_exit(&s, 5s));
    EXPECT_TRUE(restored.modes().c_lflag & ECHO);
    EXPECT_TRUE(restored.modes().c_lflag & ICANON);
}

TEST(Harness, ChildSeesSizeTermLocaleAndSanitizerLogs)
{
    PtyTerminal t;
    Launch l = shell("printf '%s|%s|%s|%s|' \"$(stty size)\" \"$TERM\" \"$LANG\" \"${LC_ALL-none}\";"
                     " case \"$ASAN_OPTIONS\" in *log_path=" VX420_SANITIZER_LOGS "*) printf logs;; esac;"
                     " printf '|%s' \"$EXTRA\"; sleep 5");
    l.columns = 100;
    l.rows = 30;
    l.term = "vt100";
    l.lang = "C";
    l.env = {{"EXTRA", "yes"}};
    start(t, l);
    // stty size prints rows first, hence "30 100" for 100 columns. "none" appears only if LC_ALL
    // is unset, because ${LC_ALL-none} would leave an empty value empty.
    const std::string expected = "30 100|vt100|C|none|logs|yes";
    ASSERT_TRUE(t.wait_for_text(1, 1, expected, 5s)) << t.dump();
    t.resize(120, 40);
    EXPECT_EQ(t.text(1, 40, 3), "   "); // the emulated screen grew too
    t.kill(SIGKILL);
}

TEST(Harness, ResizeReachesTheChild)
{
    PtyTerminal t;
    // A shell runs a trap only after its foreground command ends, so the short sleeps let the size
    // appear soon after the signal.
    start(t, shell("trap 'stty size' WINCH; printf 'ready\\n'; while :; do sleep 0.05; done"));
    ASSERT_TRUE(t.wait_for_text(1, 1, "ready", 5s)) << t.dump();
    t.resize(90, 28);
    EXPECT_TRUE(t.wait_for_text(1, 2, "28 90", 5s)) << t.dump();
    t.kill(SIGKILL);
}

TEST(Harness, SeveralTerminalsRunSideBySide)
{
    PtyTerminal a, b;
    start(a, Launch{.argv = {"cat"}});
    start(b, Launch{.argv = {"cat"}});
    // No newline is sent, so cat has nothing to print yet; the text on screen is the tty's own
    // echo.
    a.send_text("left");
    b.send_text("right");
    EXPECT_TRUE(a.wait_for_text(1, 1, "left", 5s)) << a.dump();
    EXPECT_TRUE(b.wait_for_text(1, 1, "right", 5s)) << b.dump();
    EXPECT_EQ(a.text(1, 1, 5), "left ");
    EXPECT_GE(a.bytes_read(), 4u);
    EXPECT_TRUE(a.wait_quiet(100ms, 5s));
}

TEST(Harness, TmuxSessionShowsThePaneAndItsExitStatus)
{
    ASSERT_TRUE(testing_support::tmux_available()) << "tmux is in the package list";
    testing_support::TmuxSession s;
    std::string error;
    // The escape sequence gives row 3, column 5, while wait_for_text takes the column first. The
    // read holds the pane open until Enter arrives, then the shell exits with 4.
    ASSERT_TRUE(s.start({"/bin/sh", "-c", "printf '\\033[3;5H\\033[31mhello \\342\\224\\200'; read x; exit 4"}, &error))
        << error;
    ASSERT_TRUE(s.wait_for_text(5, 3, "hello \u2500", 5s)) << s.capture();
    EXPECT_EQ(s.lines().size(), 25u);
    // With true, the capture keeps the colour escape sequences that plain text would lack.
    EXPECT_NE(s.capture(true).find("\033[31m"), std::string::npos) << s.capture(true);
    EXPECT_TRUE(s.send_keys({"Enter"}));
    int status = -1;
    ASSERT_TRUE(s.wait_exit(&status, 5s)) << s.capture();
    EXPECT_EQ(status, 4);
}

} // namespace
