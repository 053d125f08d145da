// The base address dialog: a grid of the 32 possible addresses, with a picture of switch S1
// that follows the highlight; then the board check and, should it fail, the error screen.
#include "app/address_dialog.h"

#include "app/startup.h"
#include "board/registers.h"
#include "help/help_topics.h"
#include "help/help_viewer.h"
#include "platform/cp437_chars.h"
#include "platform/pc_keys.h"
#include "platform/platform.h"
#include "timing/timing.h"
#include "ui/colours.h"
#include "ui/status_line.h"
#include "ui/windows.h"

#include <cstring>
#include <initializer_list>
#include <span>
#include <string>

std::uint16_t address_step = 16;
std::uint16_t address_rows = 4;
SwitchPicture switch_picture{35, 19, 5, 10, "S1", 0};

namespace {

constexpr int grid_columns = 8;

std::uint16_t cell_address(int row, int column)
{
    return static_cast<std::uint16_t>(platform::first_board_address + address_step * column + 8 * address_step * row);
}

} // namespace

void draw_address_cell(int row, int column, bool selected)
{
    if (selected) set_colours(colours.selected_fg, colours.selected_bg);
    else set_colours(colours.menu_fg, colours.menu_bg);
    con_move(8 * column + 3, row + 1);
    con_printf("%d", cell_address(row, column));
}

void draw_switch_frame(std::uint8_t x, std::uint8_t y, std::uint8_t count, const char* name, SwitchPicture& picture)
{
    picture.x = x;
    picture.y = y;
    picture.count = count;
    picture.width = static_cast<std::uint8_t>(2 * count);
    std::strncpy(picture.name, name, sizeof picture.name - 1);
    picture.name[sizeof picture.name - 1] = 0;
    const int width = picture.width;

    set_colours(colours.switch_fg, colours.switch_bg);
    con_window(x, y, x + width, y + 2);
    con_clear();
    con_window(1, 1, 80, 25);

    put_at(x, y, cp437::top_left);
    put_at(x + width, y, cp437::top_right);
    put_at(x, y + 2, cp437::bottom_left);
    put_at(x + width, y + 2, cp437::bottom_right);
    for (int row : {int(y), y + 2}) {
        con_move(x + 1, row);
        for (int i = 0; i < width - 1; ++i) con_putch(cp437::horizontal);
    }
    put_at(x, y + 1, cp437::vertical);
    put_at(x + width, y + 1, cp437::vertical);

    set_colours(colours.desktop_fg, colours.desktop_bg);
    con_move(x + width / 2 - static_cast<int>(std::strlen(picture.name)) / 2, y - 1);
    con_printf("%s", picture.name);
}

void draw_switch_positions(SwitchPicture picture)
{
    const ConInfo kept = con_info();
    set_colours(colours.switch_fg, colours.switch_bg);
    con_window(picture.x + 1, picture.y + 1, picture.x + picture.width - 1, picture.y + 2);
    con_move(1, 1);
    con_clear_eol();
    for (int i = 0; i < picture.count; ++i) {
        con_move(2 * i + 1, 1);
        con_putch((picture.value & (1 << i)) ? 223 : 220);
    }
    con_window(kept.left, kept.top, kept.right, kept.bottom);
    con_set_attr(kept.attribute);
}

namespace {
// Why board_check found the board's ports refused by the host, for the error screen.
std::string board_refusal;
} // namespace

// No access is made to the board. On real ports a block the host refuses (a driver claims it)
// cannot respond: every read would give 0xFF and every write be dropped.
bool board_check()
{
    platform::PortGuard* guard = platform::installed().port_guard;
    board_refusal = guard ? guard->refusal(base_address) : std::string();
    return board_refusal.empty();
}

void board_error_screen(const char* in_use, bool lock_failed)
{
    open_framed_window(8, 6, 72, 18, colours.error_fg, colours.error_bg, "Error");
    show_status_line(8);
    set_colours(colours.error_fg, colours.error_bg);
    struct Line {
        int row;
        const char* text;
    };
    static constexpr Line not_responding[] = {
        {1, "Your VX420 is not responding properly."},
        {3, "There are two possible causes for this:"},
        {4, " 1) You have selected the wrong base address."},
        {5, " 2) Your board is not functioning properly."},
        {7, "Consult the documentation for your VX420 to verify the"},
        {8, "base address then re-run this program."},
    };
    const Line held[] = {
        {1, "Your VX420 is in use by another program:"},
        {3, in_use ? in_use : ""},
        {5, "Two programs on one board would disturb each other."},
        {7, "End the other program, or select the base address of"},
        {8, "another board, then re-run this program."},
    };
    // The lock's folder or file cannot be trusted: no other program is to blame.
    const Line unlockable[] = {
        {1, "Your VX420 cannot be locked for this program:"},
        {3, in_use ? in_use : ""},
        {5, "The lock keeps two programs off one board; it is kept only"},
        {6, "in a folder no other user may write."},
        {7, "The whole reason is printed again when the program ends."},
    };
    const std::span<const Line> lines = !in_use       ? std::span<const Line>(not_responding)
                                        : lock_failed ? std::span<const Line>(unlockable)
                                                      : std::span<const Line>(held);
    for (const Line& line : lines) {
        con_move(3, line.row);
        con_printf("%.61s", line.text); // inside the frame, whatever the text
    }
    if (!in_use && !board_refusal.empty()) {
        // The board was never reached: say why, cut to the window's width.
        constexpr int room = 59;
        const std::string text = board_refusal + ".";
        con_move(3, 9);
        con_printf("%.*s", room, text.c_str());
    }
    error_beep();
    for (;;) {
        const int key = con_getkey();
        if (key == pc_key::esc || key == pc_key::enter) break;
    }
    pop_window();
    exit_program();
}

void select_base_address()
{
    address_step = 16;
    address_rows = 4;
    draw_switch_frame(35, 19, 5, "S1", switch_picture);
    open_framed_window(6, 4, 74, 11, colours.menu_fg, colours.menu_bg, "Set Base Address");
    show_status_line(12);
    const std::int16_t saved_context = help_context;
    help_context = help_topic::base_address;

    for (int column = 0; column < grid_columns; ++column)
        for (int row = 0; row < address_rows; ++row) draw_address_cell(row, column, false);

    int row = 0, column = 0;
    bool accepted = false;
    for (;;) {
        base_address = cell_address(row, column);
        switch_picture.value = static_cast<std::uint8_t>((base_address - platform::first_board_address) / 16);
        draw_switch_positions(switch_picture);
        draw_address_cell(row, column, true);
        const int key = con_getkey();
        draw_address_cell(row, column, false);
        if (key == pc_key::enter) {
            accepted = true;
            break;
        }
        if (key == pc_key::esc) break;
        if (key != 0) continue;
        switch (con_getkey()) {
        case pc_key::f1: show_help(); break;
        case pc_key::up: --row; break;
        case pc_key::down: ++row; break;
        case pc_key::left: --column; break;
        case pc_key::right: ++column; break;
        default: break;
        }
        if (row < 0) row = address_rows - 1;
        if (row > address_rows - 1) row = 0;
        if (column < 0) column = grid_columns - 1;
        if (column > grid_columns - 1) column = 0;
    }

    pop_window();
    set_colours(colours.desktop_fg, colours.desktop_bg);
    con_window(1, 2, 80, 24);
    con_clear();
    con_window(1, 1, 80, 25);
    if (!accepted) exit_program();
    base_address = cell_address(row, column);
    set_port_addresses();
    // From the accepted address on the board is this program's alone.
    std::string why;
    switch (board_claim(base_address, &why)) {
    case platform::BoardClaim::claimed: break;
    case platform::BoardClaim::in_use: board_error_screen(why.c_str());
    case platform::BoardClaim::failed: board_error_screen(why.c_str(), true);
    }
    if (!board_check()) board_error_screen();
    help_context = saved_context;
}
