// vx420dg-sim in a pseudo-terminal from launch to its first frame: the title bar, desktop and
// base address dialog in the colour and monochrome schemes, the ASCII fallback, and every way
// out leaving the tty as it was.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>

#include "harness/pty_terminal.h"

namespace {

using namespace std::chrono_literals;
using testing_support::Cell;
using testing_support::ExitStatus;
using testing_support::Launch;
using testing_support::PtyTerminal;

// Calibration alone takes about a second; a slow sanitizer build gets room.
constexpr auto first_frame_deadline = 15s;

Launch sim(std::string term = "xterm-256color", std::string lang = "C.UTF-8")
{
    return Launch{
        .argv = {testing_support::build_path("vx420dg-sim")}, .term = std::move(term), .lang = std::move(lang)};
}

// Starts the program and waits until the base address dialog's status line is drawn, the
// last part of the first frame.
void start_to_dialog(PtyTerminal& t, const Launch& launch)
{
    std::string error;
    ASSERT_TRUE(t.start(launch, &error)) << error;
    ASSERT_TRUE(t.wait_for(
        [&] { return t.text(1, 25, 17) == " Esc-Exit Program" && t.text(33, 1, 19) == "Diagnostics Program"; },
        first_frame_deadline))
        << t.dump();
    t.wait_quiet(100ms, 2s);
}

// Every cell in columns [first, last] of a row has these PC colours.
void expect_colours(const PtyTerminal& t, int row, int first, int last, int fg, int bg, const char* what)
{
    for (int c = first; c <= last; ++c) {
        Cell cell = t.cell(c, row);
        if (cell.pc_fg() != fg || cell.pc_bg() != bg) {
            ADD_FAILURE() << what << ": cell (" << c << "," << row << ") is " << cell.pc_fg() << " on " << cell.pc_bg()
                          << ", expected " << fg << " on " << bg << "\n"
                          << t.dump_colours(row);
            return;
        }
    }
}

// The modes a shell needs back: echo, lines, signals, CR to NL and output processing.
void expect_modes_restored(const PtyTerminal& t)
{
    const termios now = t.modes();
    const termios before = t.initial_modes();
    EXPECT_TRUE(now.c_lflag & ECHO);
    EXPECT_TRUE(now.c_lflag & ICANON);
    for (tcflag_t flag : {ECHO, ICANON, ISIG, IEXTEN, ECHOE, ECHOK})
        EXPECT_EQ(now.c_lflag & flag, before.c_lflag & flag) << "c_lflag bit " << flag;
    for (tcflag_t flag : {ICRNL, IXON}) EXPECT_EQ(now.c_iflag & flag, before.c_iflag & flag) << "c_iflag bit " << flag;
    for (tcflag_t flag : {OPOST, ONLCR}) EXPECT_EQ(now.c_oflag & flag, before.c_oflag & flag) << "c_oflag bit " << flag;
}

// The program has ended with `status` ("exit 0", "exit 143") and given the terminal back:
// its modes, the normal screen and a visible cursor.
void expect_ended(PtyTerminal& t, const std::string& status)
{
    ExitStatus s;
    ASSERT_TRUE(t.wait_exit(&s, 10s)) << t.dump();
    EXPECT_EQ(testing_support::describe(s), status);
    expect_modes_restored(t);
    EXPECT_FALSE(t.on_alternate_screen());
    EXPECT_TRUE(t.cursor_visible());
}

TEST(StartupE2E, TitleBarDesktopAndDialogInTheColourScheme)
{
    PtyTerminal t;
    start_to_dialog(t, sim());

    EXPECT_EQ(t.text(1, 1, 10), " Quellmark");
    EXPECT_EQ(t.text(33, 1, 19), "Diagnostics Program");
    EXPECT_EQ(t.text(67, 1, 5), "VX420");
    EXPECT_EQ(t.text(11, 1, 22), std::string(22, ' '));
    EXPECT_EQ(t.text(72, 1, 9), std::string(9, ' ')); // no address before one is accepted
    expect_colours(t, 1, 1, 80, 15, 7, "title bar");

    // Desktop: rows 2-24 outside the dialog and the switch picture, white on blue.
    expect_colours(t, 2, 1, 80, 15, 1, "desktop row 2");
    expect_colours(t, 7, 1, 5, 15, 1, "desktop left of the dialog");
    expect_colours(t, 7, 75, 80, 15, 1, "desktop right of the dialog");
    expect_colours(t, 24, 1, 80, 15, 1, "desktop row 24");
    EXPECT_EQ(t.text(1, 24, 80), std::string(80, ' '));

    // The dialog's frame and title in the menu colours, dark grey on light grey.
    EXPECT_EQ(t.cell(6, 4).text, "\u250c");
    EXPECT_EQ(t.cell(74, 4).text, "\u2510");
    EXPECT_EQ(t.cell(6, 11).text, "\u2514");
    EXPECT_EQ(t.cell(74, 11).text, "\u2518");
    EXPECT_EQ(t.text(32, 5, 18), " Set Base Address ");
    expect_colours(t, 4, 6, 74, 8, 7, "dialog frame");
    EXPECT_EQ(t.text(39, 18, 2), "S1");

    // Status line of the dialog: key parts red, descriptions white, on light grey.
    EXPECT_EQ(t.text(1, 25, 48), " Esc-Exit Program  \u2194\u2195-Move  Enter-Choose Address");
    expect_colours(t, 25, 1, 4, 4, 7, "status key \" Esc\"");
    expect_colours(t, 25, 5, 19, 15, 7, "status text \"-Exit Program  \"");
    expect_colours(t, 25, 20, 21, 4, 7, "status key arrows");
    expect_colours(t, 25, 29, 33, 4, 7, "status key \"Enter\"");
    expect_colours(t, 25, 34, 48, 15, 7, "status text \"-Choose Address\"");
    EXPECT_TRUE(t.on_alternate_screen());
    EXPECT_FALSE(t.cursor_visible());
}

// Where colours are RGB values (the -direct types), the 16 PC colours are the VGA's: the title
// bar's white is RGB white, in the form the terminal description gives. libvterm reads the
// semicolon form only (it takes the colon form's empty colour space for a colour). Where a
// type keeps values below 256 as palette indexes, the desktop's blue gets an unseen 1 in red.
TEST(StartupE2E, DirectColourTerminalsGetTheVgaColours)
{
    const struct {
        const char* term;
        const char* white_on_grey;
        const char* blue_background;
        bool cells_read;
    } cases[] = {
        {"xterm-direct", "\033[38:2::255:255:255m\033[48:2::170:170:170m", "48:2::0:0:170m", false},
        {"xterm-direct256", "\033[38:2::255:255:255m\033[48:2::170:170:170m", "48:2::1:0:170m", false},
        {"konsole-direct", "\033[38;2;255;255;255m\033[48;2;170;170;170m", "48;2;0;0;170m", true},
    };
    for (const auto& c : cases) {
        PtyTerminal t;
        start_to_dialog(t, sim(c.term));
        EXPECT_NE(t.raw_output().find(c.white_on_grey), std::string::npos) << c.term;
        EXPECT_NE(t.raw_output().find(c.blue_background), std::string::npos) << c.term;
        if (!c.cells_read) continue;
        for (int column : {1, 40, 80}) {
            EXPECT_EQ(t.cell(column, 1).fg_rgb, 0xFFFFFF) << c.term << " title column " << column;
            EXPECT_EQ(t.cell(column, 1).bg_rgb, 0xAAAAAA) << c.term << " title column " << column;
        }
        EXPECT_EQ(t.cell(40, 2).bg_rgb, 0x0000AA) << c.term << " desktop";
        EXPECT_EQ(t.cell(2, 25).fg_rgb, 0xAA0000) << c.term << " status key";
    }
}

TEST(StartupE2E, MonochromeSchemeWithoutColours)
{
    // vt100 has bold, underline and reverse but no colours: the monochrome scheme, where
    // 7 on 0 is plain and 15 on 0 is bright.
    PtyTerminal t;
    start_to_dialog(t, sim("vt100"));
    EXPECT_EQ(t.text(1, 1, 10), " Quellmark");
    EXPECT_EQ(t.text(33, 1, 19), "Diagnostics Program");
    EXPECT_EQ(t.text(67, 1, 5), "VX420");
    for (int c : {1, 2, 33, 67, 71, 80}) {
        Cell cell = t.cell(c, 1);
        EXPECT_EQ(cell.fg, -1) << "title column " << c;
        EXPECT_EQ(cell.bg, -1) << "title column " << c;
        EXPECT_FALSE(cell.bold || cell.reverse || cell.underline || cell.blink) << "title column " << c;
    }
    EXPECT_FALSE(t.cell(40, 13).bold); // desktop 7 on 0
    EXPECT_EQ(t.cell(40, 13).bg, -1);
    for (int c = 2; c <= 4; ++c) EXPECT_TRUE(t.cell(c, 25).bold) << "status key column " << c;   // 15 on 0
    for (int c = 5; c <= 8; ++c) EXPECT_FALSE(t.cell(c, 25).bold) << "status text column " << c; // 7 on 0
    t.send_key(VTERM_KEY_ESCAPE);
    ExitStatus s;
    ASSERT_TRUE(t.wait_exit(&s, 10s)) << t.dump();
    EXPECT_EQ(testing_support::describe(s), "exit 0");
    expect_modes_restored(t);
}

TEST(StartupE2E, PlainAsciiUnderTheCLocale)
{
    PtyTerminal t;
    start_to_dialog(t, sim("xterm-256color", "C"));
    EXPECT_EQ(t.text(1, 1, 10), " Quellmark");
    EXPECT_EQ(t.text(33, 5, 16), "Set Base Address");
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) {
            Cell cell = t.cell(c, r);
            ASSERT_LT(cell.ch, 0x80u) << "non-ASCII at (" << c << "," << r << ")\n" << t.dump();
            ASSERT_GE(cell.ch, 0x20u) << "control character at (" << c << "," << r << ")\n" << t.dump();
        }
    // Frame corners and lines, the arrows and the switch levers still have a glyph.
    for (auto [c, r] : {std::pair{6, 4}, {74, 4}, {6, 11}, {74, 11}, {7, 4}, {6, 7}, {20, 25}, {21, 25}})
        EXPECT_NE(t.cell(c, r).text, " ") << "blank at (" << c << "," << r << ")\n" << t.dump();
    expect_colours(t, 1, 1, 80, 15, 7, "title bar");
}

TEST(StartupE2E, EscInTheDialogEndsWithStatusZeroAndTheTtyRestored)
{
    PtyTerminal t;
    start_to_dialog(t, sim());
    t.send_key(VTERM_KEY_ESCAPE);
    expect_ended(t, "exit 0");
    EXPECT_EQ(t.text(1, 1, 80), std::string(80, ' ')) << t.dump(); // the shell's screen is back
}

TEST(StartupE2E, CtrlCEndsLikeTheExitItem)
{
    PtyTerminal t;
    start_to_dialog(t, sim());
    t.send_char('c', VTERM_MOD_CTRL);
    expect_ended(t, "exit 0");
}

TEST(StartupE2E, TerminatingSignalsEndWith128PlusTheSignalAndTheTtyRestored)
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE("signal " + std::to_string(sig));
        PtyTerminal t;
        start_to_dialog(t, sim());
        t.kill(sig);
        expect_ended(t, "exit " + std::to_string(128 + sig));
    }
}

// Without an alternate screen the shell's prompt follows on the program's last frame: Exit
// leaves the cleared screen, the cursor at the top left.
TEST(StartupE2E, EscInTheDialogLeavesAClearedScreenWithoutAnAlternateScreen)
{
    for (const char* term : {"linux", "vt100"}) {
        PtyTerminal t;
        start_to_dialog(t, sim(term));
        t.send_key(VTERM_KEY_ESCAPE);
        expect_ended(t, "exit 0");
        for (int row = 1; row <= 25; ++row) EXPECT_EQ(t.row_text(row), std::string(80, ' ')) << term << " row " << row;
        EXPECT_EQ(t.cursor_column(), 1) << term;
        EXPECT_EQ(t.cursor_row(), 1) << term;
    }
}

TEST(StartupE2E, SigtermDuringCalibrationRestoresTheTtyToo)
{
    PtyTerminal t;
    std::string error;
    ASSERT_TRUE(t.start(sim(), &error)) << error;
    // The screen is cleared at once and stays blank while the delay is calibrated.
    ASSERT_TRUE(t.wait_for([&] { return t.on_alternate_screen(); }, first_frame_deadline)) << t.dump();
    t.wait_quiet(300ms, 2s); // well inside the calibration second
    ASSERT_EQ(t.text(33, 1, 19), std::string(19, ' ')) << "calibration already over\n" << t.dump();
    EXPECT_EQ(t.text(1, 1, 80), std::string(80, ' '));
    t.kill(SIGTERM);
    ExitStatus s;
    ASSERT_TRUE(t.wait_exit(&s, 10s)) << t.dump();
    EXPECT_EQ(testing_support::describe(s), "exit 143");
    expect_modes_restored(t);
    EXPECT_FALSE(t.on_alternate_screen());
}

TEST(StartupE2E, AcceptedAddressJoinsTheTitleBarAndTheMainMenuOpens)
{
    PtyTerminal t;
    start_to_dialog(t, sim());
    t.send_key(VTERM_KEY_RIGHT);
    ASSERT_TRUE(t.wait_for([&] { return t.cell(17, 7).pc_bg() == 0; }, 5s)) << t.dump_colours(7);
    t.send_key(VTERM_KEY_ENTER);
    ASSERT_TRUE(t.wait_for_text(72, 1, " at 528", 5s)) << t.dump();
    EXPECT_EQ(t.text(79, 1, 2), "  ");
    expect_colours(t, 1, 1, 80, 15, 7, "title bar");
    EXPECT_TRUE(t.wait_for_text(1, 25, " F1-Help", 5s)) << t.dump();
    t.send_key(VTERM_KEY_ESCAPE); // leaving the main menu only reopens it
    t.wait_quiet(300ms, 3s);
    EXPECT_TRUE(t.running());
    t.kill(SIGTERM);
    ExitStatus s;
    ASSERT_TRUE(t.wait_exit(&s, 10s));
    expect_modes_restored(t);
}

} // namespace
