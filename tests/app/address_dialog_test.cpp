// The base address dialog and its S1 picture, the title bar, and the ways the dialog ends.
#include "app/address_dialog.h"
#include "app/startup.h"
#include "board/registers.h"
#include "help/help_viewer.h"
#include "platform/pc_keys.h"
#include "support/test_machine.h"
#include "ui/colours.h"
#include "ui/status_line.h"
#include "ui/windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testing_support;

namespace {

using pc_key::up, pc_key::down, pc_key::left, pc_key::right;

// Drives the base address dialog and the board error screen with scripted keys, and checks the
// screen cells, the chosen address and the port log. The fixture runs every test on display
// adapters 3 and 7. Checks queued with keyboard.then run at their place between the keys, while
// the dialog is waiting for input, so nothing is checked until the call under test is made. That
// call returns on Enter, throws ProgramExit when the program ends, or throws ScriptEnd when the
// script runs out. The helper packs colours as screen_attr reports them: 15 on 7 is 0x7F.
std::uint8_t attr(int fg, int bg) { return static_cast<std::uint8_t>(fg | bg << 4); }

// The five levers of S1 as '^' (223, up) and '_' (220, down), and the blanks between them.
std::string levers()
{
    std::string s;
    // Nine cells, five levers with four blanks between, so lever n (from 0) is at index 2n of the
    // string. An unexpected character becomes '?' and fails the comparison.
    for (int column = 36; column <= 44; ++column) {
        const auto c = screen_char(column, 20);
        s.push_back(c == 223 ? '^' : c == 220 ? '_' : c == ' ' ? ' ' : '?');
    }
    return s;
}

class AddressDialog : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        // Chosen before install and init_ui, so that the display and its colours come up for this
        // adapter.
        machine.display_adapter = GetParam();
        machine.install();
        reset_system();
        con_set_attr(0);
        init_ui();
        draw_desktop();
    }
    void TearDown() override { reset_system(); }
    TestMachine machine;
};

TEST_P(AddressDialog, TitleBarBeforeAnAddress)
{
    const auto a = attr(colours.title_fg, colours.title_bg);
    EXPECT_EQ(screen_text(1, 1, 10), " Quellmark");
    EXPECT_EQ(screen_text(33, 1, 19), "Diagnostics Program");
    EXPECT_EQ(screen_text(67, 1, 5), "VX420");
    // Columns 72 to 80 are the address field, blank until an address is accepted.
    EXPECT_EQ(screen_text(72, 1, 9), std::string(9, ' '));
    for (int column = 1; column <= 80; ++column) EXPECT_EQ(screen_attr(column, 1), a) << column;
    EXPECT_EQ(screen_attr(40, 2), attr(colours.desktop_fg, colours.desktop_bg));
    // Fixes the colours themselves: the checks above compare with the same colours table the
    // program draws from, so they would pass with a wrong one.
    EXPECT_EQ(a, GetParam() == 7 ? 0x07 : 0x7F) << "title bar: 7 on 0 in monochrome, 15 on 7 in colour";
}

TEST_P(AddressDialog, GridSwitchAndMoves)
{
    machine.keyboard.then([] {
        EXPECT_EQ(screen_text(32, 5, 18), " Set Base Address ");
        EXPECT_EQ(status_line_on_screen, 12);
        EXPECT_EQ(help_context, 17);
        // Column c of the grid starts at absolute column 8c+9, row r is absolute row 7+r.
        const std::vector<std::pair<int, int>> cells{{0, 0}, {7, 0}, {0, 3}, {7, 3}, {3, 2}};
        for (auto [c, r] : cells) {
            // Addresses step by 16 along a row and by 128 down a column: cell (3, 2) holds 512 +
            // 48 + 256 = 816 and is drawn at column 33, row 9.
            const std::string text = std::to_string(512 + 16 * c + 128 * r);
            EXPECT_EQ(screen_text(8 * c + 9, 7 + r, static_cast<int>(text.size())), text) << c << "," << r;
        }
        // The dialog opens on the first cell, 512; its neighbour at column 17 has the plain menu
        // colours.
        EXPECT_EQ(screen_attr(9, 7), attr(colours.selected_fg, colours.selected_bg));
        EXPECT_EQ(screen_attr(17, 7), attr(colours.menu_fg, colours.menu_bg));
        // The S1 frame (35,19)-(45,21) and its name above it.
        EXPECT_EQ(screen_char(35, 19), 218);
        EXPECT_EQ(screen_char(45, 19), 191);
        EXPECT_EQ(screen_char(35, 21), 192);
        EXPECT_EQ(screen_char(45, 21), 217);
        EXPECT_EQ(screen_char(36, 19), 196);
        EXPECT_EQ(screen_char(45, 20), 179);
        EXPECT_EQ(screen_text(39, 18, 2), "S1");
        EXPECT_EQ(screen_attr(39, 18), attr(colours.desktop_fg, colours.desktop_bg));
        EXPECT_EQ(screen_attr(40, 20), attr(colours.switch_fg, colours.switch_bg));
        EXPECT_EQ(levers(), "_ _ _ _ _");
    });
    struct Move {
        std::vector<int> keys;
        int address;
        std::string levers;
    };
    // The moves add up, each starting where the one before ended. The levers show (address - 512)
    // / 16 with the lowest bit on the left: 640 gives 8, so just the fourth lever is up, and 1008
    // gives 31, so all five are. A 0 in the keys introduces the second byte of an extended key.
    const std::vector<Move> moves{
        {{0, right}, 528, "^ _ _ _ _"},
        {{0, left, 0, down}, 640, "_ _ _ ^ _"},
        {{0, up, 0, up}, 896, "_ _ _ ^ ^"},           // row 0 wraps to row 3
        {{0, left}, 1008, "^ ^ ^ ^ ^"},               // column 0 wraps to column 7
        {{0, down}, 624, "^ ^ ^ _ _"},                // row 3 wraps to row 0
        {{0, right}, 512, "_ _ _ _ _"},               // column 7 wraps to column 0
        {{'q', 0, 71, 0, 63, ' '}, 512, "_ _ _ _ _"}, // other keys change nothing
    };
    for (const Move& m : moves) {
        for (int k : m.keys) machine.keyboard.keys({k});
        // Queued behind the move's last key, so it sees the screen after that key was handled. The
        // move is captured by copy.
        machine.keyboard.then([m] {
            EXPECT_EQ(base_address, m.address);
            EXPECT_EQ(levers(), m.levers) << m.address;
            // The grid formula backwards: 896 is 384 above 512, so the column is 24 % 8 = 0 and
            // the row is 384 / 128 = 3, drawn at column 9, row 10.
            const int c = (m.address - 512) / 16 % 8, r = (m.address - 512) / 128;
            EXPECT_EQ(screen_attr(8 * c + 9, 7 + r), attr(colours.selected_fg, colours.selected_bg)) << m.address;
        });
    }
    // The script holds neither Enter nor Esc, so the dialog runs the queued checks and stops only
    // when the keys run out.
    EXPECT_THROW(select_base_address(), ScriptEnd);
}

TEST_P(AddressDialog, EnterAcceptsAndClearsTheDesktop)
{
    // A value other than the dialog's own 17, so that the check below shows it was put back.
    help_context = 4;
    // From 512, up wraps to row 3, adding 384, and left wraps to column 7, adding 112.
    machine.keyboard.keys({0, up, 0, left, 13}); // 1008
    select_base_address();
    EXPECT_EQ(base_address, 1008);
    EXPECT_EQ(board_ports.ppi_base, 1008);
    // The timer control register lies 11 above the base.
    EXPECT_EQ(board_ports.timer_control, 1019);
    EXPECT_EQ(help_context, 4);
    // Rows 1 and 25 are left out because the title bar and the status line stay. ASSERT stops at
    // the first wrong cell instead of reporting up to 1840 of them.
    for (int row = 2; row <= 24; ++row)
        for (int column = 1; column <= 80; ++column) {
            ASSERT_EQ(screen_char(column, row), ' ') << column << "," << row;
            ASSERT_EQ(screen_attr(column, row), attr(colours.desktop_fg, colours.desktop_bg)) << column << "," << row;
        }
    EXPECT_EQ(screen_text(1, 25, 8), " F1-Help");
    EXPECT_EQ(status_line_on_screen, 0);
    EXPECT_TRUE(machine.ports.log.empty()) << "the board check touches no port";

    // What start-up writes next: the address in the title bar, ending in column 79.
    set_colours(colours.title_fg, colours.title_bg);
    con_move(72, 1);
    con_printf(" at %d", base_address);
    EXPECT_EQ(screen_text(72, 1, 9), " at 1008 ");
    // The text is eight characters, columns 72 to 79, so column 80 must still have the bar's
    // colours from before.
    EXPECT_EQ(screen_attr(80, 1), attr(colours.title_fg, colours.title_bg));
}

TEST_P(AddressDialog, EscEndsTheProgramWithTheScreenCleared)
{
    machine.keyboard.keys({0, down, 27});
    try {
        select_base_address();
        // Reached only if the dialog returns; the expected way out is the exception, with status
        // 0.
        FAIL() << "Esc returned";
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.status, 0);
    }
    for (int row = 1; row <= 25; ++row) ASSERT_EQ(screen_row(row), std::string(80, ' ')) << row;
    EXPECT_EQ(screen_attr(80, 25), 0x0F);
    EXPECT_EQ(platform::console_cursor_shape(), GetParam() == 7 ? 0x0C0D : 0x0607);
}

TEST_P(AddressDialog, HelpKeepsTheSelection)
{
    // No help file on this machine: the viewer reports it and the dialog carries on.
    machine.keyboard.keys({0, right, 0, 59});
    // The position follows from message_box: 22 characters + 6 make a width of 28, so left is 40 -
    // 14 = 26, the inner window starts at column 27 and two blanks put the text at 29. Row 13 is
    // the first inner row of a frame whose top is 10.
    machine.keyboard.then([] { EXPECT_EQ(screen_text(29, 13, 22), "Cannot Find Help File."); });
    machine.keyboard.keys({27});
    // Runs once Esc has closed the box: the dialog, its status line and the address chosen before
    // F1 must be back.
    machine.keyboard.then([] {
        EXPECT_EQ(base_address, 528);
        EXPECT_EQ(status_line_on_screen, 12);
        EXPECT_EQ(screen_text(32, 5, 18), " Set Base Address ");
    });
    machine.keyboard.keys({13});
    select_base_address();
    EXPECT_EQ(base_address, 528);
}

// The error screen of a board that fails its check: texts, colours, beep, and every key byte
// counts, the second byte of an extended key too (0, 13 is Alt+=).
TEST_P(AddressDialog, BoardErrorScreenWaitsForEscOrEnterThenEnds)
{
    struct Case {
        std::vector<int> keys;
        // Keys still in the script when the screen ends, which shows exactly which byte ended it.
        std::size_t left_over;
    };
    // In the first case 'x', 0 and 28 are passed over and 27 ends the wait, so 'y' is left. In the
    // second, 13 ends it although a 0 came before.
    for (const Case& c : {Case{{'x', 0, 28, 27, 'y'}, 1}, Case{{0, 13, 'y'}, 1}, Case{{13}, 0}}) {
        // The cases share one machine: a key left over from one would feed the next, and its beep
        // events would be counted again.
        machine.keyboard.clear();
        machine.speaker.events.clear();
        // Queued ahead of the keys, so it looks at the finished screen before any key is read.
        machine.keyboard.then([this] {
            EXPECT_EQ(machine.speaker.events.size(), 7u) << "the error beep, after the drawing";
            const auto a = attr(colours.error_fg, colours.error_bg);
            EXPECT_EQ(screen_char(8, 6), 218);
            EXPECT_EQ(screen_char(72, 18), 217);
            EXPECT_EQ(screen_text(37, 7, 7), " Error ");
            const std::vector<std::pair<int, std::string>> lines{
                {9, "Your VX420 is not responding properly."},
                {11, "There are two possible causes for this:"},
                {12, " 1) You have selected the wrong base address."},
                {13, " 2) Your board is not functioning properly."},
                {15, "Consult the documentation for your VX420 to verify the"},
                {16, "base address then re-run this program."},
            };
            for (const auto& [row, text] : lines) {
                EXPECT_EQ(screen_text(11, row, static_cast<int>(text.size())), text) << row;
                EXPECT_EQ(screen_attr(11, row), a) << row;
            }
            // Row 10 is an empty line of the text; columns 9 to 71 are the full width inside the
            // frame.
            EXPECT_EQ(screen_text(9, 10, 63), std::string(63, ' '));
            EXPECT_EQ(status_line_on_screen, 8);
        });
        for (int k : c.keys) machine.keyboard.keys({k});
        try {
            board_error_screen();
        } catch (const ProgramExit& e) {
            EXPECT_EQ(e.status, 0);
        }
        EXPECT_EQ(machine.keyboard.remaining(), c.left_over);
        for (int row = 1; row <= 25; ++row) ASSERT_EQ(screen_row(row), std::string(80, ' ')) << row;
        EXPECT_EQ(platform::console_cursor_shape(), GetParam() == 7 ? 0x0C0D : 0x0607);
    }
}

// Another program holds the board: the error screen names it, and the board is never checked.
TEST_P(AddressDialog, ABoardInUseShowsItsHolderOnTheErrorScreen)
{
    struct HeldBoard final : platform::BoardGuard {
        std::vector<std::uint16_t> asked;
        platform::BoardClaim claim(std::uint16_t base, std::string* err) override
        {
            asked.push_back(base);
            *err = "board at " + std::to_string(base) + " is in use by PID 4242 (vx420-selftest)";
            return platform::BoardClaim::in_use;
        }
    } held;
    platform::Machine m = platform::installed();
    m.board_guard = &held;
    platform::install(m);
    machine.keyboard.keys({0, right, 13});
    machine.keyboard.then([this] {
        const auto a = attr(colours.error_fg, colours.error_bg);
        EXPECT_EQ(screen_text(37, 7, 7), " Error ");
        const std::vector<std::pair<int, std::string>> lines{
            {9, "Your VX420 is in use by another program:"},
            {11, "board at 528 is in use by PID 4242 (vx420-selftest)"},
            {13, "Two programs on one board would disturb each other."},
            {15, "End the other program, or select the base address of"},
            {16, "another board, then re-run this program."},
        };
        for (const auto& [row, text] : lines) {
            EXPECT_EQ(screen_text(11, row, static_cast<int>(text.size())), text) << row;
            EXPECT_EQ(screen_attr(11, row), a) << row;
        }
        EXPECT_EQ(screen_text(9, 12, 63), std::string(63, ' '));
        EXPECT_EQ(machine.speaker.events.size(), 7u) << "the error beep";
    });
    machine.keyboard.keys({27});
    try {
        select_base_address();
        ADD_FAILURE() << "the program goes on with a board another program holds";
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.status, 0);
    }
    EXPECT_EQ(held.asked, (std::vector<std::uint16_t>{528}));
    EXPECT_EQ(machine.keyboard.remaining(), 0u);
}

// A lock that cannot be taken at all (its folder is not one to trust) blames no other program:
// the error screen says the board cannot be locked, and why.
TEST_P(AddressDialog, ALockThatCannotBeTakenSaysSoOnTheErrorScreen)
{
    struct UnlockableBoard final : platform::BoardGuard {
        platform::BoardClaim claim(std::uint16_t, std::string* err) override
        {
            *err = "cannot lock the board at 768: /run/vx420: writable by others (mode 1777)";
            return platform::BoardClaim::failed;
        }
    } unlockable;
    platform::Machine m = platform::installed();
    m.board_guard = &unlockable;
    platform::install(m);
    machine.keyboard.keys({13});
    machine.keyboard.then([this] {
        const std::vector<std::pair<int, std::string>> lines{
            {9, "Your VX420 cannot be locked for this program:"},
            {11, "cannot lock the board at 768: /run/vx420: writable by others"},
            {13, "The lock keeps two programs off one board; it is kept only"},
            {14, "in a folder no other user may write."},
            {15, "The whole reason is printed again when the program ends."},
        };
        for (const auto& [row, text] : lines)
            EXPECT_EQ(screen_text(11, row, static_cast<int>(text.size())), text) << row;
    });
    machine.keyboard.keys({27});
    try {
        select_base_address();
        ADD_FAILURE() << "the program goes on with a board it could not lock";
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.status, 0);
    }
}

// On real ports a block a kernel driver claims is refused by the host, so no board can respond
// there: the check says so without touching a port, and the error screen names the driver.
TEST_P(AddressDialog, ABlockTheHostRefusesFailsTheCheckAndTheErrorScreenNamesWhy)
{
    struct Guard : platform::PortGuard {
        std::vector<std::uint16_t> asked;
        // An empty string grants the block; any other text is the reason for refusing it.
        std::string refusal(std::uint16_t first) override
        {
            asked.push_back(first);
            return first == 0x370 ? "The driver \"parport0\" claims these ports, and a name too long for the line" : "";
        }
    } guard;
    machine.port_guard = &guard;
    // SetUp has already installed the machine, so it is installed again to bring the guard in.
    machine.install();
    base_address = 0x300;
    EXPECT_TRUE(board_check());
    base_address = 0x370;
    EXPECT_FALSE(board_check());
    // The guard is asked once per check, for the granted block as well as the refused one.
    EXPECT_EQ(guard.asked, (std::vector<std::uint16_t>{0x300, 0x370}));
    EXPECT_TRUE(machine.ports.log.empty()) << "no port was touched";
    machine.keyboard.then([] {
        EXPECT_EQ(screen_text(11, 9, 38), "Your VX420 is not responding properly.");
        // The reason is cut to 59 characters, columns 11 to 69, which leaves two blanks before the
        // right edge at 72.
        EXPECT_EQ(screen_text(11, 17, 61), "The driver \"parport0\" claims these ports, and a name too lo  ");
        EXPECT_EQ(screen_char(72, 18), 217) << "the frame stays whole";
    });
    machine.keyboard.keys({13});
    EXPECT_THROW(board_error_screen(), ProgramExit);
}

// The parameter is the display adapter that SetUp installs: 7 is monochrome, 3 colour.
INSTANTIATE_TEST_SUITE_P(Displays, AddressDialog, ::testing::Values(3, 7),
                         [](const auto& info) { return info.param == 7 ? "Monochrome" : "Colour"; });

} // namespace
