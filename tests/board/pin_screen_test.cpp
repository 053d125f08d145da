// The connector pin screen: the picture, the two pin tables, its keys and what it gives back.
#include "app/startup.h"
#include "board/p2_pins.h"
#include "board/pin_screen.h"
#include "help/help_viewer.h"
#include "platform/pc_keys.h"
#include "support/test_machine.h"
#include "timing/timing.h"
#include "ui/colours.h"
#include "ui/status_line.h"
#include "ui/windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace testing_support;

namespace {

class ConnectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_system();
        machine.install();
        init_display();
        std::strcpy(board_name, "VX420");
        loops_per_ms = 0;
        // A menu-like screen to be covered: a title bar, a framed window and its status line.
        set_colours(colours.title_fg, colours.title_bg);
        con_move(1, 1);
        con_clear_eol();
        con_move(67, 1);
        con_printf("VX420");
        open_framed_window(2, 3, 21, 11, colours.menu_fg, colours.menu_bg, "Main Menu");
        show_status_line(1);
        con_move(3, 2);
        help_context = 3;
    }

    // Opens the screen, runs check while it waits for keys, then closes it with Esc.
    void show_and_check(const std::function<void()>& check)
    {
        bool checked = false;
        machine.keyboard.then([&] {
            checked = true;
            check();
        });
        machine.keyboard.keys({27});
        show_connector();
        EXPECT_TRUE(checked);
        EXPECT_EQ(machine.keyboard.remaining(), 0u);
    }

    TestMachine machine;
};

// The signal of each pin, from the pin assignment of P2.
std::string signal_of(int pin)
{
    if (pin % 2 == 0) return pin == 2 ? "EXTINT" : "DGND";
    const int i = (pin - 1) / 2;
    if (i == 24) return "+5V";
    static const char* ports[] = {"PC", "PB", "PA"};
    return std::string(ports[i / 8]) + std::to_string(i % 8);
}

TEST_F(ConnectorTest, TablesListEveryPinWithItsSignal)
{
    show_and_check([] {
        const struct {
            int column, row;
            const char* text;
        } cells[] = {
            {5, 7, " 1  PC0"},     {5, 19, "25  PB4"},   {18, 7, "27  PB5"},  {18, 18, "49  +5V"},
            {52, 7, " 2  EXTINT"}, {52, 19, "26  DGND"}, {65, 7, "28  DGND"}, {65, 18, "50  DGND"},
        };
        for (const auto& c : cells)
            EXPECT_EQ(screen_text(c.column, c.row, static_cast<int>(std::strlen(c.text))), c.text)
                << "at " << c.column << "," << c.row;
        for (int pin = 1; pin <= 50; ++pin) {
            const int i = (pin - 1) / 2;
            const int column = (pin % 2 ? 3 : 50) + (i < 13 ? 2 : 15);
            const int row = 6 + (i < 13 ? i + 1 : i - 12);
            char expected[16];
            std::snprintf(expected, sizeof expected, "%2d  %-6s", pin, signal_of(pin).c_str());
            EXPECT_EQ(screen_text(column, row, 10), expected) << "pin " << pin;
        }
        EXPECT_EQ(screen_attr(5, 7), colours.panel_fg | colours.panel_bg << 4);
        EXPECT_EQ(screen_text(9, 5, 17), " Pin Assignments ");
        EXPECT_EQ(screen_char(2, 4), 218);
        EXPECT_EQ(screen_char(79, 20), 217);
    });
}

TEST_F(ConnectorTest, TitlePictureAndStatusLine)
{
    show_and_check([] {
        const std::string title = "I/O Connector pin assignments for the VX420";
        EXPECT_EQ(screen_row(1), std::string(19, ' ') + title + std::string(80 - 19 - title.size(), ' '));
        EXPECT_EQ(screen_attr(20, 1), colours.title_fg | colours.title_bg << 4);
        EXPECT_EQ(screen_attr(80, 1), colours.title_fg | colours.title_bg << 4);

        const struct {
            int column, row;
            std::uint8_t ch;
        } picture[] = {
            {40, 2, 'P'},  {41, 2, '2'},  {38, 3, 218},  {42, 3, 191},  {38, 24, 192}, {42, 24, 217},
            {39, 3, 196},  {41, 24, 196}, {38, 4, 179},  {42, 23, 179}, {39, 4, 249},  {41, 4, 249},
            {39, 23, 249}, {41, 23, 249}, {40, 4, ' '},  {36, 4, '1'},  {44, 4, '2'},  {35, 23, '4'},
            {36, 23, '9'}, {44, 23, '5'}, {45, 23, '0'}, {39, 24, 196},
        };
        for (const auto& p : picture)
            EXPECT_EQ(screen_char(p.column, p.row), p.ch) << "at " << p.column << "," << p.row;
        EXPECT_EQ(screen_attr(39, 4), colours.desktop_fg | colours.desktop_bg << 4);
        EXPECT_EQ((screen_attr(45, 12) >> 4) & 7, colours.desktop_bg);
        EXPECT_EQ(screen_char(45, 12), ' ');

        EXPECT_EQ(status_line_on_screen, 8);
        EXPECT_EQ(screen_text(1, 25, 16), " Esc-Continue   ");
        EXPECT_EQ(help_context, 6);
    });
}

TEST_F(ConnectorTest, OnlyEscLeavesAndEverythingComesBackExactly)
{
    platform::ScreenSnapshot before;
    platform::console_snapshot(before);
    const ConInfo info_before = con_info();

    machine.keyboard.keys({13, 'x', ' ', 'q'});
    for (int scan : {63, 72, 75, 77, 80, 94}) machine.keyboard.ext(scan);
    show_and_check([] { EXPECT_EQ(screen_text(20, 1, 13), "I/O Connector"); });

    platform::ScreenSnapshot after;
    platform::console_snapshot(after);
    EXPECT_EQ(screen_difference(before, after), "") << screen_dump();
    EXPECT_EQ(status_line_on_screen, 1);
    EXPECT_EQ(help_context, 3);
    const ConInfo info_after = con_info();
    EXPECT_EQ(info_after.left, info_before.left);
    EXPECT_EQ(info_after.top, info_before.top);
    EXPECT_EQ(info_after.attribute, info_before.attribute);
    EXPECT_EQ(con_cursor_x(), 3);
    EXPECT_EQ(con_cursor_y(), 2);
    EXPECT_TRUE(machine.speaker.events.empty());
    EXPECT_EQ(machine.speaker.bells, 0);
}

// F1 (no help file here, so an error box) asks for topic 6; after F1 and Alt+F1 the pin screen is
// back in rows 1 to 24 with topic 6 and still waits for Esc.
TEST_F(ConnectorTest, HelpKeysUseTopicSixAndTheScreenStaysOpen)
{
    std::vector<std::string> pin_screen;
    auto rows = [] {
        std::vector<std::string> r;
        for (int row = 1; row <= 24; ++row) r.push_back(screen_row(row));
        return r;
    };
    machine.keyboard.then([&] { pin_screen = rows(); });
    for (int scan : {pc_key::f1, pc_key::alt_f1}) {
        machine.keyboard.ext(scan);
        machine.keyboard.then([&, scan] {
            if (scan == pc_key::f1) {
                EXPECT_EQ(help_context, 6);
            }
            EXPECT_NE(screen_row(13).find("Cannot Find Help File."), std::string::npos) << "scan " << scan;
        });
        machine.keyboard.keys({27});
        machine.keyboard.then([&, scan] {
            EXPECT_EQ(help_context, 6) << "scan " << scan;
            EXPECT_EQ(rows(), pin_screen) << "scan " << scan << "\n" << screen_dump();
        });
    }
    show_and_check([] { EXPECT_EQ(screen_text(20, 1, 13), "I/O Connector"); });
    EXPECT_EQ(help_context, 3);
}

TEST_F(ConnectorTest, TheListStaysWholeForTheNextShowing)
{
    platform::ScreenSnapshot first, second;
    show_and_check([&] { platform::console_snapshot(first); });
    show_and_check([&] { platform::console_snapshot(second); });
    EXPECT_TRUE(first.cells == second.cells);
    const std::size_t length = std::strlen(connector_pin_list);
    EXPECT_EQ(std::count(connector_pin_list, connector_pin_list + length, '|'), 51);
    EXPECT_EQ(connector_pin_list[length - 1], '|');
}

} // namespace
