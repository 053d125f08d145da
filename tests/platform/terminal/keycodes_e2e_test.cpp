// The terminal backend end to end: vx420-keycodes in a pseudo-terminal, the bytes a terminal
// sends for each key, and the PC codes it shows; how it draws, and how every way out leaves
// the terminal.
#include "harness/pty_terminal.h"
#include "harness/tmux_session.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;
using testing_support::ExitStatus;
using testing_support::Launch;
using testing_support::PtyTerminal;

constexpr milliseconds deadline{10000};

// Runs the program in a pseudo-terminal and pairs each key with the numbered history line it
// prints. Call ready() before sending keys, then next_codes() once for each key the program should
// report. A key sent but not collected leaves count_ behind, and later calls then return the codes
// of earlier keys.
class Keycodes {
public:
    explicit Keycodes(Launch launch)
    {
        // The caller's argv holds options only; the program's path goes in front of them.
        launch.argv.insert(launch.argv.begin(), testing_support::build_path("vx420-keycodes"));
        std::string error;
        started_ = pty.start(launch, &error);
        EXPECT_TRUE(started_) << error;
    }

    // The first screen is complete (output may arrive in pieces; its last row ends in "end").
    bool ready()
    {
        // Row 3 is drawn after row 4, but both are checked. "glyphs " takes 7 columns and the
        // glyphs 16, so " end" starts at column 24.
        return started_ &&
               pty.wait_for(
                   [&] { return pty.row_text(3).starts_with("last 0: [none]") && pty.text(24, 4, 4) == " end"; },
                   deadline);
    }

    // Sends the bytes of one key press and returns the codes the program showed for it.
    std::string press(std::string_view bytes)
    {
        // Returns after the first key these bytes produce. If they produce two, the second is left
        // for another next_codes().
        pty.send_bytes(bytes);
        return next_codes();
    }

    // The codes of the next key, read from its line in the history (several keys may arrive
    // within one frame).
    std::string next_codes()
    {
        // The program numbers its keys from 1, so the counter goes up before the search. It goes
        // up on a timeout too. The number tells two keys with equal codes apart.
        const std::string prefix = "key " + std::to_string(++count_) + ": [";
        std::string line;
        const auto find = [&] {
            // The history window starts at row 6 and scrolls, so the line may be on any row from
            // there down. The closing bracket is required because a line can arrive in pieces.
            for (int row = 6; row <= 25; ++row) {
                const std::string text = pty.row_text(row);
                const auto end = text.find(']');
                if (text.starts_with(prefix) && end != std::string::npos) {
                    line = text.substr(prefix.size(), end - prefix.size());
                    return true;
                }
            }
            return false;
        };
        // This text matches no expected codes, so the caller's comparison fails and prints the
        // screen with it.
        if (!pty.wait_for(find, deadline)) return "timeout; screen:\n" + pty.dump();
        return line;
    }

    // The pty's modes after the program ended are those it had before it started.
    void expect_modes_restored()
    {
        // Meant for use after wait_exit(), when the program has done its restoring. Local, input
        // and output flags are compared, and the alternate screen must have been left.
        const termios now = pty.modes(), before = pty.initial_modes();
        EXPECT_EQ(now.c_lflag, before.c_lflag);
        EXPECT_EQ(now.c_iflag, before.c_iflag);
        EXPECT_EQ(now.c_oflag, before.c_oflag);
        EXPECT_FALSE(pty.on_alternate_screen());
    }

    PtyTerminal pty;

private:
    bool started_ = false;
    int count_ = 0;
};

// The default size, 80 x 25, is the smallest on which the program draws its screen instead of the
// size notice.
Launch at(std::string term, std::string lang = "C.UTF-8", int columns = 80, int rows = 25)
{
    Launch launch;
    launch.term = std::move(term);
    launch.lang = std::move(lang);
    launch.columns = columns;
    launch.rows = rows;
    return launch;
}

// The codes are written as the program prints them: "0 59" for an extended key, which con_getkey()
// delivers in two calls, and "27" for an ordinary one. The bytes end at the first NUL, so a key
// that sends NUL can't be listed here.
struct KeyCase {
    const char* name;
    const char* bytes;
    const char* codes;
};

// Sequences in the forms terminals send; the same table holds on every terminal type,
// whatever its description lists.
constexpr KeyCase key_table[] = {
    {"F1", "\033OP", "0 59"},
    {"F2", "\033OQ", "0 60"},
    {"F5", "\033[15~", "0 63"},
    {"F10", "\033[21~", "0 68"},
    {"Ctrl+F1", "\033[1;5P", "0 94"},
    {"Alt+F1", "\033[1;3P", "0 104"},
    {"Shift+F1", "\033[1;2P", "0 84"},
    {"Ctrl+F5", "\033[15;5~", "0 98"},
    {"F11 stands for Ctrl+F1", "\033[23~", "0 94"},
    {"F12 stands for Alt+F1", "\033[24~", "0 104"},
    {"Up (application mode)", "\033OA", "0 72"},
    {"Down (application mode)", "\033OB", "0 80"},
    {"Right (application mode)", "\033OC", "0 77"},
    {"Left (application mode)", "\033OD", "0 75"},
    {"Up (normal mode)", "\033[A", "0 72"},
    {"Down (normal mode)", "\033[B", "0 80"},
    {"Right (normal mode)", "\033[C", "0 77"},
    {"Left (normal mode)", "\033[D", "0 75"},
    {"Home", "\033[H", "0 71"},
    {"End", "\033[F", "0 79"},
    {"Home (vt220)", "\033[1~", "0 71"},
    {"End (vt220)", "\033[4~", "0 79"},
    {"PgUp", "\033[5~", "0 73"},
    {"PgDn", "\033[6~", "0 81"},
    {"Ins", "\033[2~", "0 82"},
    {"Del", "\033[3~", "0 83"},
    {"lone Esc", "\033", "27"},
    {"Alt+X", "\033x", "0 45"},
    {"Esc then F1 is Alt+F1", "\033\033OP", "0 104"},
    {"Enter", "\r", "13"},
    {"Backspace", "\177", "8"},
    {"Tab", "\t", "9"},
    {"Shift+Tab", "\033[Z", "0 15"},
    {"letter", "a", "97"},
    {"typed e acute", "\xC3\xA9", "130"},
    {"Ctrl+Right", "\033[1;5C", "0 116"},
    {"Alt+Down", "\033[1;3B", "0 160"},
    {"rxvt Ctrl+F1", "\033[11^", "0 94"},
    {"keypad Enter", "\033OM", "13"},
    {"keypad 1", "\033Oq", "49"},
    {"Ctrl+Enter (modifyOtherKeys)", "\033[27;5;13~", "10"},
    {"a string, then a key", "\033]0;title\007b", "98"},
    {"no key, then a key", "\033[1;9A\033[D", "0 75"},
};

class KeyTable : public ::testing::TestWithParam<const char*> {};

TEST_P(KeyTable, TerminalBytesBecomePcCodes)
{
    Keycodes k(at(GetParam()));
    ASSERT_TRUE(k.ready()) << k.pty.dump();
    // One program run takes the whole table, so a sequence that yields an extra key also upsets
    // the entries after it. Each key is awaited before the next is sent, which keeps the lone Esc
    // from joining the bytes of Alt+X behind it.
    for (const KeyCase& c : key_table) EXPECT_EQ(k.press(c.bytes), c.codes) << c.name << " under " << GetParam();
    // Two Esc in a row are two Esc keys, and the second still starts an Alt key.
    k.pty.send_bytes("\033\033");
    EXPECT_EQ(k.next_codes(), "27");
    EXPECT_EQ(k.next_codes(), "27");
    // The first Esc stands alone as 27 and the second joins the q as Alt+Q, 0 16. In the table, by
    // contrast, two Esc before the F1 sequence give the single key Alt+F1.
    EXPECT_EQ(k.press("\033\033q"), "27");
    EXPECT_EQ(k.next_codes(), "0 16");
}

INSTANTIATE_TEST_SUITE_P(Terminals, KeyTable, ::testing::Values("xterm-256color", "screen", "linux"),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "xterm-256color" becomes "xterm_256color".
                             std::string name = info.param;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

// Keys as libvterm encodes them, honouring the cursor-key mode the program set.
TEST(Keycodes, KeysAsTheTerminalEncodesThem)
{
    Keycodes k(at("xterm-256color"));
    ASSERT_TRUE(k.ready()) << k.pty.dump();
    k.pty.send_key(static_cast<VTermKey>(VTERM_KEY_FUNCTION(1)));
    EXPECT_EQ(k.next_codes(), "0 59");
    k.pty.send_key(static_cast<VTermKey>(VTERM_KEY_FUNCTION(1)), VTERM_MOD_CTRL);
    EXPECT_EQ(k.next_codes(), "0 94");
    k.pty.send_key(VTERM_KEY_UP);
    EXPECT_EQ(k.next_codes(), "0 72");
    k.pty.send_key(VTERM_KEY_RIGHT);
    EXPECT_EQ(k.next_codes(), "0 77");
    k.pty.send_key(VTERM_KEY_ESCAPE);
    EXPECT_EQ(k.next_codes(), "27");
    k.pty.send_char('x', VTERM_MOD_ALT);
    EXPECT_EQ(k.next_codes(), "0 45");
}

TEST(Keycodes, CtrlCEndsWithStatusZeroAndTheTerminalRestored)
{
    Keycodes k(at("xterm-256color"));
    ASSERT_TRUE(k.ready()) << k.pty.dump();
    EXPECT_TRUE(k.pty.on_alternate_screen());
    // Byte 3 is what a terminal sends for Ctrl+C. The program must end by a normal exit with
    // status 0, not be killed by SIGINT.
    k.pty.send_bytes("\003");
    ExitStatus status;
    ASSERT_TRUE(k.pty.wait_exit(&status, deadline)) << k.pty.dump();
    EXPECT_TRUE(status.exited && status.code == 0) << testing_support::describe(status);
    k.expect_modes_restored();
    EXPECT_TRUE(k.pty.cursor_visible());
}

TEST(Keycodes, ProcessExitFromTheMainFlowKeepsItsStatus)
{
    Launch launch = at("xterm-256color");
    launch.argv = {"--exit-after", "2", "--status", "3"};
    Keycodes k(launch);
    ASSERT_TRUE(k.ready()) << k.pty.dump();
    EXPECT_EQ(k.press("a"), "97");
    // Not sent through press(): the program leaves right after it handles its second key, so that
    // key's history line may never be seen.
    k.pty.send_bytes("b");
    ExitStatus status;
    ASSERT_TRUE(k.pty.wait_exit(&status, deadline)) << k.pty.dump();
    EXPECT_TRUE(status.exited && status.code == 3) << testing_support::describe(status);
    k.expect_modes_restored();
}

TEST(Keycodes, TerminationSignalsEndWith128PlusTheSignal)
{
    // Each signal ends the program, so each gets a fresh one. SIGTERM, 15, must give exit status
    // 143 and SIGINT, 2, must give 130: normal exits with a code, not deaths by signal.
    for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        Keycodes k(at("xterm-256color"));
        ASSERT_TRUE(k.ready()) << k.pty.dump();
        k.pty.kill(signal);
        ExitStatus status;
        ASSERT_TRUE(k.pty.wait_exit(&status, deadline)) << "signal " << signal << "\n" << k.pty.dump();
        EXPECT_TRUE(status.exited && status.code == 128 + signal) << testing_support::describe(status);
        k.expect_modes_restored();
    }
}

// A fatal signal restores the terminal and still ends the process by that signal.
TEST(Keycodes, FatalSignalRestoresTheTerminalAndIsRaisedAgain)
{
    Keycodes k(at("xterm-256color"));
    ASSERT_TRUE(k.ready()) << k.pty.dump();
    k.pty.kill(SIGABRT);
    ExitStatus status;
    ASSERT_TRUE(k.pty.wait_exit(&status, deadline)) << k.pty.dump();
    // The parent must see a death by SIGABRT, not an exit status of 134.
    EXPECT_TRUE(!status.exited && status.signal == SIGABRT) << testing_support::describe(status);
    k.expect_modes_restored();
}

TEST(Keycodes, StderrIsHeldBackUntilTheTerminalIsRestored)
{
    Launch launch = at("xterm-256color");
    launch.argv = {"--stderr", "a line for stderr"};
    Keycodes k(launch);
    ASSERT_TRUE(k.ready()) << k.pty.dump();
    // The program writes its stderr text before it reads the first key. Once this key's codes
    // show, the write is done, so the text's absence from the screen means it was held back and
    // not merely late.
    EXPECT_EQ(k.press("z"), "122");
    EXPECT_EQ(k.pty.dump().find("a line for stderr"), std::string::npos) << k.pty.dump();
    k.pty.send_bytes("\003");
    ExitStatus status;
    ASSERT_TRUE(k.pty.wait_exit(&status, deadline));
    EXPECT_NE(k.pty.dump().find("a line for stderr"), std::string::npos) << k.pty.dump();
}

TEST(Keycodes, GlyphsAndColoursOnAUtf8ColourTerminal)
{
    Keycodes k(at("xterm-256color"));
    ASSERT_TRUE(k.ready()) << k.pty.dump();
    // The label's 7 columns and one column for each of the 16 PC codes in the program's glyph row
    // make 23.
    EXPECT_EQ(k.pty.text(1, 4, 23), "glyphs ─│┌┐└┘├┤┬┴┼▄▀∙↕↔");
    EXPECT_EQ(k.pty.text(1, 2, 21), "adapter 3 colours YWB");
    // "adapter 3 colours " fills 18 columns, so Y, W and B stand at columns 19, 20 and 21.
    const testing_support::Cell y = k.pty.cell(19, 2), w = k.pty.cell(20, 2), b = k.pty.cell(21, 2),
                                plain = k.pty.cell(1, 2);
    // The low four bits of an attribute are the foreground and the next three the background: 0x1E
    // is 14 on 1 and 0x4F is 15 on 4. The top bit of 0x87 is blink, which leaves 7 on 0.
    EXPECT_EQ(y.pc_fg(), 14);
    EXPECT_EQ(y.pc_bg(), 1);
    EXPECT_EQ(w.pc_fg(), 15);
    EXPECT_EQ(w.pc_bg(), 4);
    EXPECT_TRUE(b.blink);
    EXPECT_EQ(b.pc_fg(), 7);
    EXPECT_EQ(plain.pc_fg(), 7);
    EXPECT_EQ(plain.pc_bg(), 0);
    // Bright colours are shown here by their own colour numbers, so bold must stay off.
    EXPECT_FALSE(y.bold || w.bold || plain.bold);
}

TEST(Keycodes, EightColoursShowBrightAsBold)
{
    Keycodes k(at("linux"));
    ASSERT_TRUE(k.ready()) << k.pty.dump();
    const testing_support::Cell y = k.pty.cell(19, 2), plain = k.pty.cell(1, 2);
    // Bright yellow, 14, is 8 + 6. With eight colours only the 6 can be shown as a colour, and
    // bold stands for the 8.
    EXPECT_EQ(y.pc_fg(), 6);
    EXPECT_EQ(y.pc_bg(), 1);
    EXPECT_TRUE(y.bold);
    EXPECT_FALSE(plain.bold);
    EXPECT_TRUE(plain.pc_fg() == 7 || plain.pc_fg() == -1) << plain.pc_fg();
}

TEST(Keycodes, AsciiOutsideAUtf8Locale)
{
    Keycodes k(at("xterm-256color", "C"));
    ASSERT_TRUE(k.ready()) << k.pty.dump();
    // Each glyph still takes exactly one column: the nine corners, tees and crossing all become
    // '+', so the row stays 23 wide.
    EXPECT_EQ(k.pty.text(1, 4, 23), "glyphs -|+++++++++_~.^<");
}

TEST(Keycodes, NoColoursMeansTheMonochromeAdapter)
{
    Keycodes k(at("vt100"));
    ASSERT_TRUE(k.ready()) << k.pty.dump();
    EXPECT_EQ(k.pty.text(1, 2, 9), "adapter 7");
    // The adapter number is still one digit, so the Y stays at column 19.
    EXPECT_TRUE(k.pty.cell(19, 2).reverse); // yellow on blue: a lit background
}

TEST(Keycodes, SmallTerminalShowsANoticeUntilItIsLargeEnough)
{
    Keycodes k(at("xterm-256color", "C.UTF-8", 60, 20));
    // ready() can't come first: below 80 x 25 the notice stands in place of the program's screen.
    // Only after the resize does the first screen appear.
    ASSERT_TRUE(k.pty.wait_for([&] { return k.pty.dump().find("at least 80 x 25") != std::string::npos; }, deadline))
        << k.pty.dump();
    k.pty.resize(100, 30);
    ASSERT_TRUE(k.ready()) << k.pty.dump();
    // The larger window has 20 more columns and 5 more rows than the program uses. The space to
    // the right of row 1 and the first row below the screen must be blank.
    EXPECT_EQ(k.pty.text(81, 1, 20), std::string(20, ' ')); // nothing beside the 80 columns
    EXPECT_EQ(k.pty.row_text(26), std::string(100, ' '));
    EXPECT_EQ(k.press("\033OP"), "0 59");
}

// Down to 20 x 5 the notice's words wrap within the width and the sizes are all there.
TEST(Keycodes, TheNoticeWrapsOnNarrowTerminals)
{
    // The lines expected from row 1 down. At 20 x 5 the notice is longer than the window, so its
    // last sentence is cut after "Keys are ignored" while both sizes still show. In the 40 x 10
    // case the rows below the four lines are not checked.
    const struct {
        int columns, rows;
        std::vector<std::string> lines;
    } cases[] = {
        {40,
         10,
         {"This program needs a terminal of at", "least 80 x 25; this one is 40 x 10.",
          "Keys are ignored until it is large", "enough."}},
        {20,
         5,
         {"This program needs a", "terminal of at least", "80 x 25; this one is", "20 x 5.", "Keys are ignored"}},
    };
    for (const auto& c : cases) {
        Keycodes k(at("xterm-256color", "C.UTF-8", c.columns, c.rows));
        const auto shown = [&] {
            for (std::size_t i = 0; i < c.lines.size(); ++i) {
                std::string line = c.lines[i];
                // Padded with blanks to the full width, so the comparison also fails if anything
                // else stands on the row.
                line.resize(static_cast<std::size_t>(c.columns), ' ');
                if (k.pty.row_text(static_cast<int>(i) + 1) != line) return false;
            }
            return true;
        };
        EXPECT_TRUE(k.pty.wait_for(shown, deadline)) << c.columns << " x " << c.rows << "\n" << k.pty.dump();
    }
}

// The display writes nothing while nothing changes.
TEST(Keycodes, IdleDisplayWritesNothing)
{
    Keycodes k(at("xterm-256color"));
    ASSERT_TRUE(k.ready()) << k.pty.dump();
    // Lets output still on its way from the first screen arrive before the count is taken;
    // otherwise those bytes would be blamed on the idle display.
    ASSERT_TRUE(k.pty.wait_quiet(milliseconds(200), deadline));
    const auto before = k.pty.bytes_read();
    // A full second of silence must come within three, and the unchanged byte count then shows
    // that nothing was written before that silence either.
    EXPECT_TRUE(k.pty.wait_quiet(milliseconds(1000), milliseconds(3000)));
    EXPECT_EQ(k.pty.bytes_read(), before);
}

// The same keys through tmux, a second terminal independent of libvterm.
TEST(Keycodes, KeysUnderTmux)
{
    ASSERT_TRUE(testing_support::tmux_available()) << "tmux is in the package list";
    testing_support::TmuxSession tmux;
    std::string error;
    ASSERT_TRUE(tmux.start({testing_support::build_path("vx420-keycodes")}, &error, 80, 25, {{"LANG", "C.UTF-8"}}))
        << error;
    ASSERT_TRUE(tmux.wait_for_text(1, 3, "last 0: [none]", deadline)) << tmux.capture();
    // 7 columns of label, 16 glyphs and the 4 of " end" make 27.
    EXPECT_EQ(tmux.text(1, 4, 27), "glyphs ─│┌┐└┘├┤┬┴┼▄▀∙↕↔ end");
    const struct {
        const char* key;
        const char* codes;
    } keys[] = {{"F1", "0 59"}, {"C-F1", "0 94"}, {"M-F1", "0 104"}, {"F11", "0 94"}, {"F12", "0 104"},
                {"Up", "0 72"}, {"Escape", "27"}, {"M-x", "0 45"},   {"Enter", "13"}};
    int n = 0;
    for (const auto& key : keys) {
        ASSERT_TRUE(tmux.send_keys({key.key}));
        // Reads the "last" line on row 3, not the history. That works because each key is awaited
        // before the next is sent. The running number matters where neighbours share codes or
        // repeat earlier ones: C-F1 and F11 both give "0 94".
        const std::string expected = "last " + std::to_string(++n) + ": [" + key.codes + "]";
        EXPECT_TRUE(tmux.wait_for_text(1, 3, expected, deadline)) << key.key << "\n" << tmux.capture();
    }
    // Ctrl+C must end the program with status 0 under tmux as well.
    ASSERT_TRUE(tmux.send_keys({"C-c"}));
    int status = -1;
    ASSERT_TRUE(tmux.wait_exit(&status, deadline));
    EXPECT_EQ(status, 0);
}

} // namespace
