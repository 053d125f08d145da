// The in-memory console: windows, cursor rules, control codes, wrapping and scrolling,
// formatted output, colours and rectangle save/restore.
#include "support/test_machine.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace testing_support;

namespace {

class Console : public ::testing::Test {
protected:
    void SetUp() override
    {
        machine.install();
        platform::console_reset();
    }
    TestMachine machine;
};

TEST_F(Console, InvalidWindowsAreIgnored)
{
    con_window(10, 5, 20, 8);
    con_move(3, 2);
    struct Case {
        int l, t, r, b;
    };
    for (const Case c : {Case{0, 1, 10, 10}, Case{1, 1, 81, 10}, Case{1, 1, 10, 26}, Case{10, 1, 9, 5},
                         Case{1, 6, 5, 5}, Case{0, 0, 0, 0}}) {
        con_window(c.l, c.t, c.r, c.b);
        const ConInfo info = con_info();
        EXPECT_EQ(info.left, 10) << c.l << "," << c.t << "," << c.r << "," << c.b;
        EXPECT_EQ(info.bottom, 8);
        EXPECT_EQ(con_cursor_x(), 3);
        EXPECT_EQ(con_cursor_y(), 2);
    }
}

TEST_F(Console, MoveOutsideTheWindowIsIgnored)
{
    con_window(10, 5, 20, 8); // 11 x 4
    con_move(11, 4);
    EXPECT_EQ(con_cursor_x(), 11);
    for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 1}, {12, 1}, {1, 0}, {1, 5}}) {
        con_move(x, y);
        EXPECT_EQ(con_cursor_x(), 11) << x << "," << y;
        EXPECT_EQ(con_cursor_y(), 4) << x << "," << y;
    }
}

TEST_F(Console, PutchWrapsAndControlCodesMove)
{
    con_window(10, 5, 13, 6); // 4 x 2
    con_set_attr(0x1E);
    for (char c : std::string("abcde")) con_putch(c);
    EXPECT_EQ(screen_text(10, 5, 4), "abcd");
    EXPECT_EQ(screen_text(10, 6, 1), "e");
    EXPECT_EQ(screen_attr(10, 6), 0x1E);
    EXPECT_EQ(con_cursor_x(), 2);
    con_putch(8);
    con_putch(8);
    EXPECT_EQ(con_cursor_x(), 1) << "backspace stops at the left edge";
    con_putch(18);
    con_putch(29);
    EXPECT_EQ(screen_char(10, 6), 18);
    EXPECT_EQ(screen_char(11, 6), 29);
    con_putch(13);
    EXPECT_EQ(con_cursor_x(), 1);
    con_putch(7);
    EXPECT_EQ(machine.speaker.bells, 1);
    EXPECT_EQ(screen_char(10, 6), 18) << "code 7 writes no glyph";
}

TEST_F(Console, WritingTheBottomRightCellScrolls)
{
    con_move(1, 1);
    con_printf("top");
    con_move(1, 25);
    con_printf("bottom");
    con_set_attr(0x4F);
    con_move(80, 25);
    con_putch('X');
    EXPECT_EQ(screen_text(1, 24, 6), "bottom");
    EXPECT_EQ(screen_text(80, 24, 1), "X");
    EXPECT_EQ(screen_row(25), std::string(80, ' '));
    EXPECT_EQ(screen_attr(1, 25), 0x4F) << "the new row is blank in the current attribute";
    EXPECT_EQ(screen_text(1, 1, 3), "   ");
    EXPECT_EQ(con_cursor_y(), 25);
    EXPECT_EQ(con_cursor_x(), 1);
}

TEST_F(Console, LineFeedOnTheLastRowScrollsTheWindowOnly)
{
    con_window(1, 1, 80, 25);
    con_move(1, 3);
    con_printf("outside");
    con_window(5, 1, 10, 2);
    con_printf("ab");
    con_move(1, 2);
    con_printf("cd");
    con_putch(10);
    EXPECT_EQ(screen_text(5, 1, 2), "cd");
    EXPECT_EQ(screen_text(5, 2, 2), "  ");
    EXPECT_EQ(screen_text(1, 3, 7), "outside");
}

TEST_F(Console, PrintfFormats)
{
    struct Case {
        std::string expected;
        std::function<void()> print;
    };
    const std::vector<Case> cases{
        {"Go              |", [] { con_printf("%-16s|", "Go"); }},
        {"7   |", [] { con_printf("%-4d|", 7); }},
        {" 9|", [] { con_printf("%2d|", 9); }},
        {"HELP: x|", [] { con_printf("%s: %s|", "HELP", "x"); }},
        {"Port B:|", [] { con_printf("Port %c:|", 'B'); }},
        {" at 1008|", [] { con_printf(" at %d|", 1008); }},
    };
    int row = 1;
    for (const auto& c : cases) {
        con_move(1, row);
        c.print();
        EXPECT_EQ(screen_text(1, row, static_cast<int>(c.expected.size())), c.expected);
        ++row;
    }
}

TEST_F(Console, ColoursTouchOnlyTheirBits)
{
    con_set_attr(0x70);
    con_text_colour(15 + 128);
    EXPECT_EQ(con_info().attribute, 0xFF);
    con_text_colour(0x74); // only bits 0-3 and 7 are taken: 0x74 & 143 = 4
    EXPECT_EQ(con_info().attribute, 0x74);
    con_back_colour(9); // low three bits: 1
    EXPECT_EQ(con_info().attribute, 0x14);
}

TEST_F(Console, SaveAndRestoreRectanglesKeepTheLayout)
{
    con_set_attr(0x1F);
    con_move(3, 2);
    con_printf("ab");
    con_move(3, 3);
    con_printf("cd");
    std::vector<std::uint8_t> buffer(2 * 2 * 2);
    con_save_rect(3, 2, 4, 3, buffer.data());
    EXPECT_EQ(buffer, (std::vector<std::uint8_t>{'a', 0x1F, 'b', 0x1F, 'c', 0x1F, 'd', 0x1F}));
    con_window(1, 1, 80, 25);
    con_set_attr(0x07);
    con_clear();
    con_move(10, 10);
    con_restore_rect(3, 2, 4, 3, buffer.data());
    EXPECT_EQ(screen_text(3, 2, 2), "ab");
    EXPECT_EQ(screen_attr(4, 3), 0x1F);
    EXPECT_EQ(con_cursor_x(), 10) << "the cursor does not move";
}

TEST_F(Console, RectanglesOffTheScreenAreClipped)
{
    con_move(80, 1);
    con_putch('Z');
    std::vector<std::uint8_t> buffer(3 * 1 * 2, 0xAA);
    con_save_rect(79, 1, 81, 1, buffer.data());
    EXPECT_EQ(buffer[2], 'Z');
    EXPECT_EQ(buffer[4], 0xAA) << "the cell beyond column 80 is not read";
    buffer[2] = 'Q';
    con_restore_rect(79, 1, 81, 1, buffer.data());
    EXPECT_EQ(screen_char(80, 1), 'Q');
}

TEST_F(Console, CursorShapeAndDisplayKind)
{
    video_set_cursor(0x2000);
    EXPECT_EQ(platform::console_cursor_shape(), 0x2000);
    machine.display_adapter = 7;
    machine.install();
    EXPECT_EQ(detect_display(), 7);
}

// The display redraws when the generation moves: only for what it shows. Writing what is there
// already, and moving a hidden cursor, leave the display idle.
TEST_F(Console, TheGenerationMovesOnlyWhenWhatIsShownChanges)
{
    const auto moved = [](const std::function<void()>& step) {
        const std::uint32_t before = platform::console_generation();
        step();
        return platform::console_generation() != before;
    };
    video_set_cursor(0x2000);
    con_move(5, 3);
    con_printf("%-4d", 17);
    struct Case {
        const char* what;
        std::function<void()> step;
        bool moves;
    };
    const Case cases[] = {
        {"the same text again", [] { con_move(5, 3), con_printf("%-4d", 17); }, false},
        {"other text", [] { con_move(5, 3), con_printf("%-4d", 18); }, true},
        {"a hidden cursor moved", [] { con_move(9, 9), con_window(2, 2, 40, 20); }, false},
        {"a rectangle restored as it was",
         [] {
             std::uint8_t cells[2 * 4 * 2];
             con_save_rect(5, 3, 8, 4, cells);
             con_restore_rect(5, 3, 8, 4, cells);
         },
         false},
        {"the shape set again", [] { video_set_cursor(0x2000); }, false},
        {"the cursor shown where it went", [] { video_set_cursor(0x0607); }, true},
        {"a visible cursor moved", [] { con_move(3, 3); }, true},
    };
    for (const Case& c : cases) EXPECT_EQ(moved(c.step), c.moves) << c.what;
}

} // namespace
