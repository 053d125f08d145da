// The status line: exact texts and colours of its rows, and when it is not redrawn.
#include "ui/status_line.h"
#include "ui/ui_fixture.h"
#include "ui/windows.h"

#include <string>
#include <vector>

using namespace testing_support;

namespace {

using StatusLine = UiTest;

// Each run: the text and whether it is a key part (status_key_fg) or a description.
struct Run {
    std::string text;
    // Chooses between the two foregrounds; the background is the same for both.
    bool key;
};

// Walks the row from column 1 with each run starting where the one before ended, so a missing or
// extra character shows up in all the runs after it.
void expect_runs(int row, const std::vector<Run>& runs, const ColourScheme& c)
{
    int column = 1;
    for (const Run& run : runs) {
        // The attribute byte has the foreground in its low four bits and the background above
        // them.
        const std::uint8_t a =
            static_cast<std::uint8_t>((run.key ? c.status_key_fg : c.status_text_fg) | (c.status_bg << 4));
        EXPECT_EQ(screen_text(column, row, static_cast<int>(run.text.size())), run.text) << "at column " << column;
        for (std::size_t i = 0; i < run.text.size(); ++i)
            EXPECT_EQ(screen_attr(column + static_cast<int>(i), row), a) << run.text;
        column += static_cast<int>(run.text.size());
    }
    // The rest of the row up to column 80 must be blank on the bar's background. Its foreground is
    // not compared, since a blank does not show it.
    for (; column <= 80; ++column) {
        EXPECT_EQ(screen_char(column, row), ' ') << column;
        EXPECT_EQ(screen_attr(column, row) >> 4, c.status_bg) << column;
    }
}

TEST_F(StatusLine, MenuLineTextAndColours)
{
    show_status_line(1);
    expect_runs(25,
                {{" F1", true},
                 {"-Help  ", false},
                 {"\x12", true},
                 {"-Next/Previous Item  ", false},
                 {"\x1D", true},
                 {"-Next/Previous Menu  ", false},
                 {"Enter", true},
                 {"-Choose Item ", false}},
                colours);
}

TEST_F(StatusLine, TimerLineHidesItsSeparator)
{
    show_status_line(9);
    // The key part is a lone blank, so the description starts in column 2 and no dash appears
    // between them.
    expect_runs(25, {{" ", true}, {"Tests take roughly 10 seconds.  ", false}}, colours);
}

TEST_F(StatusLine, EveryUsedRowFitsAndShows)
{
    const std::vector<std::pair<int, std::string>> rows{
        {0, " F1-Help  Enter-Main Menu  AltX-Quit "},
        {5, " Space-Toggle Bit \x1D-Next/Prior Bit  A,B,C-Write to Port  F5-Show Connector "},
        {6, " Ctrl F1-HelpIndex  Alt F1-Last Help  ESC-Exit  Enter-Choose Item  "},
        {8, " Esc-Continue  "},
        {10, " Esc-Exit  F5-Show Connector "},
        {12, " Esc-Exit Program  \x1D\x12-Move  Enter-Choose Address "},
    };
    // Rows are shown one after another without a reset, so a short row also has to clear the tail
    // of a longer one before it.
    for (const auto& [n, text] : rows) {
        show_status_line(static_cast<std::uint8_t>(n));
        EXPECT_LE(text.size(), 75u);
        // The expected text is padded to 80 columns, which makes leftover characters fail.
        EXPECT_EQ(screen_row(25), text + std::string(80 - text.size(), ' ')) << "row " << n;
    }
}

TEST_F(StatusLine, RestoresWindowAndAttribute)
{
    open_framed_window(2, 3, 21, 11, colours.menu_fg, colours.menu_bg, "Main Menu");
    // A position and an attribute that the status line itself would not leave behind, so a missed
    // restore is seen.
    con_move(3, 2);
    con_set_attr(0x8E);
    show_status_line(1);
    const ConInfo info = con_info();
    // The window's inside, not its frame: the frame starts at column 2 and row 3, the inside at
    // column 3 and row 6.
    EXPECT_EQ(info.left, 3);
    EXPECT_EQ(info.top, 6);
    EXPECT_EQ(info.attribute, 0x8E);
    // The record's own cursor is only saved when a window is pushed above it: none here.
    EXPECT_EQ(con_cursor_x(), 1);
    EXPECT_EQ(con_cursor_y(), 1);
}

TEST_F(StatusLine, SameLineAgainOnlyRecordsIt)
{
    show_status_line(8);
    // The pushed window gets a record of its own, which the second call must fill in even though
    // nothing is drawn.
    push_window(1, 1, 80, 25);
    // A small active window makes a redraw visible, as drawing row 25 would need another window.
    con_window(10, 10, 20, 20);
    con_move(3, 4); // a cursor the redraw would have moved
    const auto before = screen_row(25);
    show_status_line(8);
    EXPECT_EQ(window_stack.current->status_line, 8);
    EXPECT_EQ(con_info().left, 10) << "the active window is untouched";
    EXPECT_EQ(con_cursor_x(), 3);
    EXPECT_EQ(con_cursor_y(), 4);
    EXPECT_EQ(screen_row(25), before);
}

TEST_F(StatusLine, PopToTheSameLineDoesNotRedraw)
{
    show_status_line(1);
    push_window(1, 1, 80, 25);
    show_status_line(1);
    // The cursor is put on the bottom row and the window then narrowed to its first 40 columns, so
    // the text below lands on the status line.
    con_move(1, 25);
    con_set_attr(0x07);
    con_window(1, 25, 40, 25);
    con_printf("scribble");
    // The saved cells come back on pop anyway; what must not happen is a redraw after it.
    const std::uint32_t generation_before_pop = platform::console_generation();
    pop_window();
    EXPECT_EQ(status_line_on_screen, 1);
    EXPECT_GT(platform::console_generation(), generation_before_pop);
    // The scribble covered these cells, so finding F1 here shows that pop_window() put the saved
    // ones back.
    EXPECT_EQ(screen_text(1, 25, 3), " F1");
}

} // namespace
