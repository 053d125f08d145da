// The connector P2 reference screen: a picture of the connector and its two pin tables.
#include "board/pin_screen.h"

#include "app/startup.h"
#include "board/p2_pins.h"
#include "help/help_topics.h"
#include "help/help_viewer.h"
#include "platform/cp437_chars.h"
#include "platform/pc_keys.h"
#include "platform/platform.h"
#include "ui/colours.h"
#include "ui/status_line.h"
#include "ui/windows.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

namespace {

constexpr std::uint8_t status_continue = 8;

// Cuts the next "|"-ended field out of the working list; past the end every field is empty.
const char* next_field(char*& cursor)
{
    const char* field = cursor;
    while (*cursor != '\0' && *cursor != '|') ++cursor;
    if (*cursor == '|') *cursor++ = '\0';
    return field;
}

// One table: the first 13 pins of its side in the left column, the next 12 in the right one.
void fill_pin_table(int left, int right, int first_pin, char*& cursor)
{
    con_window(left, 7, right, 19);
    for (int i = 0; i < 13; ++i) {
        con_move(2, i + 1);
        con_printf("%2d  %s", first_pin + 2 * i, next_field(cursor));
    }
    for (int i = 0; i < 12; ++i) {
        con_move(15, i + 1);
        con_printf("%2d  %s", first_pin + 26 + 2 * i, next_field(cursor));
    }
}

} // namespace

void draw_connector_picture(int column, const char* label)
{
    const int c = column;
    con_text_colour(colours.desktop_fg);
    con_move(c + 2, 1);
    con_printf("%s", label);
    draw_vline(c, 2, 22);
    draw_vline(c + 4, 2, 22);
    draw_hline(c, 2, 4);
    draw_hline(c, 23, 4);
    draw_top_left(c, 2);
    draw_bottom_left(c, 23);
    draw_top_right(c + 4, 2);
    draw_bottom_right(c + 4, 23);
    for (int row = 3; row <= 22; ++row) {
        con_move(c + 1, row);
        con_putch(cp437::pin);
        con_move(c + 3, row);
        con_putch(cp437::pin);
    }
    con_move(c - 2, 3);
    con_printf("1");
    con_move(c + 6, 3);
    con_printf("2");
    con_move(c - 3, 22);
    con_printf("49");
    con_move(c + 6, 22);
    con_printf("50");
}

void draw_pin_tables(char* list)
{
    open_framed_window(2, 4, 32, 20, colours.panel_fg, colours.panel_bg, "Pin Assignments");
    open_framed_window(49, 4, 79, 20, colours.panel_fg, colours.panel_bg, "Pin Assignments");

    char* cursor = list;
    next_field(cursor); // the board name: the heading takes it from board_name
    fill_pin_table(4, 31, 1, cursor);
    fill_pin_table(51, 77, 2, cursor);
}

void show_connector()
{
    const std::int16_t saved_help_context = help_context;
    help_context = help_topic::connector;
    push_window(1, 1, 80, 25);
    show_status_line(status_continue);

    set_colours(colours.title_fg, colours.title_bg);
    con_move(1, 1);
    con_clear_eol();
    con_move(20, 1);
    con_printf("I/O Connector pin assignments for the %.*s", static_cast<int>(sizeof board_name - 1), board_name);

    con_window(1, 2, 80, 24);
    con_back_colour(colours.desktop_bg);
    con_clear();

    // Split on a copy, so the built-in list stays whole for the next showing.
    std::array<char, sizeof connector_pin_list> working{};
    std::copy(std::begin(connector_pin_list), std::end(connector_pin_list), working.begin());

    draw_connector_picture(38, "P2");
    draw_pin_tables(working.data());

    for (;;) {
        const int key = con_getkey();
        if (key == pc_key::esc) break;
        if (key != 0) continue;
        const int scan = con_getkey();
        if (scan == pc_key::f1) show_help();
        else if (scan == pc_key::alt_f1) show_last_help();
    }

    pop_window();
    pop_window();
    pop_window();
    help_context = saved_help_context;
}
