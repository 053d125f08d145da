// The window stack and framed windows: what push and pop save and give back, and the frame.
#include "ui/status_line.h"
#include "ui/ui_fixture.h"
#include "ui/windows.h"

using namespace testing_support;

namespace {

using Windows = UiTest;

// The corners land on the coordinates given. Between them the title takes row 5, a divider row 6,
// and the active window is what is left: columns 7 to 73, rows 7 to 10.
TEST_F(Windows, SetBaseAddressFrame)
{
    open_framed_window(6, 4, 74, 11, colours.menu_fg, colours.menu_bg, "Set Base Address");
    const auto a = attr(colours.menu_fg, colours.menu_bg);
    EXPECT_EQ(screen_char(6, 4), 218);
    EXPECT_EQ(screen_char(74, 4), 191);
    EXPECT_EQ(screen_char(6, 11), 192);
    EXPECT_EQ(screen_char(74, 11), 217);
    EXPECT_EQ(screen_char(6, 6), 195);
    EXPECT_EQ(screen_char(74, 6), 180);
    for (int column = 7; column <= 73; ++column) {
        EXPECT_EQ(screen_char(column, 4), 196) << column;
        EXPECT_EQ(screen_char(column, 6), 196) << column;
        EXPECT_EQ(screen_char(column, 11), 196) << column;
    }
    // Row 6 is left out because the divider's end pieces stand there instead of the plain vertical
    // line.
    for (int row : {5, 7, 10}) {
        EXPECT_EQ(screen_char(6, row), 179) << row;
        EXPECT_EQ(screen_char(74, row), 179) << row;
    }
    // The title gets a blank on each side, 18 characters in the 67 inside columns. The odd spare
    // column goes to the left: 25 blanks before column 32, 24 after column 49.
    EXPECT_EQ(screen_text(32, 5, 18), " Set Base Address ");
    EXPECT_EQ(screen_char(31, 5), ' ');
    EXPECT_EQ(screen_attr(33, 5), a);
    EXPECT_EQ(screen_attr(50, 9), a) << "the inside is cleared in the window's colours";

    const ConInfo inner = con_info();
    EXPECT_EQ(inner.left, 7);
    EXPECT_EQ(inner.top, 7);
    EXPECT_EQ(inner.right, 73);
    EXPECT_EQ(inner.bottom, 10);
    EXPECT_EQ(platform::console_cursor_shape(), 0x2000);
    EXPECT_EQ(window_stack.current->text_colour, colours.menu_fg);
    EXPECT_EQ(window_stack.current->back_colour, colours.menu_bg);
}

TEST_F(Windows, PopGivesBackCellsWindowColoursCursorShapeAndStatusLine)
{
    // The screen underneath: a framed window with its own state.
    open_framed_window(2, 3, 21, 11, colours.menu_fg, colours.menu_bg, "Main Menu");
    show_status_line(1);
    set_cursor_shape(1);
    con_move(4, 2);
    // The check after the pop asks for the window's own colours, not for this attribute: the pop
    // takes them from the window's record.
    con_set_attr(0x1E);
    platform::ScreenSnapshot before;
    platform::console_snapshot(before);

    open_framed_window(12, 6, 31, 13, colours.error_fg, colours.error_bg, "PPI");
    show_status_line(8);
    con_printf("drawn over");
    // Guards the comparison below: if the second window had changed nothing here, equal snapshots
    // would prove nothing about the pop.
    ASSERT_NE(screen_char(13, 9), before.at(13, 9).ch);

    EXPECT_EQ(pop_window(), 0);
    platform::ScreenSnapshot after;
    platform::console_snapshot(after);
    EXPECT_EQ(screen_difference(before, after), "");
    const ConInfo info = con_info();
    EXPECT_EQ(info.left, 3);
    EXPECT_EQ(info.top, 6);
    EXPECT_EQ(info.right, 20);
    EXPECT_EQ(info.bottom, 10);
    EXPECT_EQ(info.attribute, attr(colours.menu_fg, colours.menu_bg));
    EXPECT_EQ(con_cursor_x(), 4);
    EXPECT_EQ(con_cursor_y(), 2);
    EXPECT_EQ(platform::console_cursor_shape(), 0x0607) << "the normal cursor comes back";
    EXPECT_EQ(status_line_on_screen, 1);
}

// Row 25 is drawn again only when the status line changes: a cell put there by hand survives
// closing a window whose record has the same status line.
TEST_F(Windows, PopToTheSameStatusLineLeavesRow25Alone)
{
    show_status_line(1);
    open_framed_window(12, 6, 31, 13, colours.menu_fg, colours.menu_bg, "PPI");
    show_status_line(1);
    const std::uint8_t marker[2] = {'#', 0x4E};
    con_restore_rect(40, 25, 40, 25, marker);
    EXPECT_EQ(pop_window(), 0);
    EXPECT_EQ(screen_char(40, 25), '#');
    EXPECT_EQ(screen_attr(40, 25), 0x4E);
    EXPECT_EQ(status_line_on_screen, 1);
}

TEST_F(Windows, PopToARecordWithoutAWindow)
{
    show_status_line(1);
    con_window(3, 3, 30, 10);
    push_window(10, 2, 79, 24); // as the digital I/O screen does
    con_window(5, 5, 10, 10);
    con_set_attr(0x3F);
    push_window(1, 1, 80, 25);
    pop_window();
    const ConInfo info = con_info();
    EXPECT_EQ(info.left, 1);
    EXPECT_EQ(info.right, 80);
    EXPECT_EQ(info.bottom, 25);
    EXPECT_EQ(info.attribute, 0x00);
    EXPECT_EQ(platform::console_cursor_shape(), 0x2000);
    EXPECT_EQ(status_line_on_screen, 0);
}

TEST_F(Windows, PoppingTheRootChangesNothing)
{
    WindowRecord* root = window_stack.current;
    // A window unlike the whole screen, so that a refused pop that still reset it would be
    // noticed.
    con_window(4, 4, 8, 8);
    EXPECT_EQ(pop_window(), 255);
    EXPECT_EQ(window_stack.current, root);
    EXPECT_EQ(con_info().left, 4);
}

// The inside starts three rows below the top of the frame and ends one above the bottom. For rows
// 10 to 13 that would be 13 to 12, which is empty, so no inner window is set.
TEST_F(Windows, AFrameUnderFiveRowsLeavesTheWholeScreenActive)
{
    open_framed_window(10, 10, 30, 13, 15, 4, "x");
    const ConInfo info = con_info();
    EXPECT_EQ(info.left, 1);
    EXPECT_EQ(info.top, 1);
    EXPECT_EQ(info.right, 80);
    EXPECT_EQ(info.bottom, 25);
}

// Positions count from 1 within the active window: column 2, row 3 in a window at (10, 5) is
// screen cell (11, 7).
TEST_F(Windows, LinePiecesDrawAtWindowPositions)
{
    con_window(10, 5, 40, 20);
    con_set_attr(0x30);
    draw_hline(2, 3, 4);
    draw_vline(1, 1, 3);
    draw_hline(1, 10, 0);
    draw_top_left(20, 1);
    draw_bottom_right(21, 1);
    EXPECT_EQ(screen_text(11, 7, 4), "\xC4\xC4\xC4\xC4");
    EXPECT_EQ(screen_char(15, 7), ' ');
    for (int row = 5; row <= 7; ++row) EXPECT_EQ(screen_char(10, row), 179);
    EXPECT_EQ(screen_char(10, 14), ' ') << "a length of 0 draws nothing";
    EXPECT_EQ(screen_char(29, 5), 218);
    EXPECT_EQ(screen_char(30, 5), 217);
    EXPECT_EQ(screen_attr(11, 7), 0x30);
}

} // namespace
