// The spine of the program: start-up in its fixed order, the desktop and title bar, the main
// loop that runs the main menu for ever, and exit_program, the one way out.
#include "app/startup.h"

#include "app/address_dialog.h"
#include "board/registers.h"
#include "menu/menu.h"
#include "menu/menus.h"
#include "platform/platform.h"
#include "timing/timing.h"
#include "ui/colours.h"
#include "ui/windows.h"

#include <cstring>

void init_ui()
{
    init_display();
    // Only now: the cursor shape is noted in the current window record, which init_display made.
    set_cursor_shape(0);
    build_menus();
}

void exit_program()
{
    set_cursor_shape(1);
    con_window(1, 1, 80, 25);
    con_text_colour(15);
    con_back_colour(0);
    con_clear();
    process_exit(0);
}

void run_program()
{
    con_clear();
    calibrate_delay();
    con_set_attr(0);
    init_ui();
    draw_desktop();

    select_base_address();
    set_port_addresses();

    set_colours(colours.title_fg, colours.title_bg);
    con_move(72, 1);
    con_printf(" at %d", base_address);

    for (;;) run_menu(menu_table[0]);
}

void draw_desktop()
{
    // The base window stays on the stack for the whole run; its frame is drawn over at once.
    open_framed_window(1, 1, 5, 5, colours.desktop_fg, colours.desktop_bg, "Dummy");

    con_window(1, 1, 80, 25);
    con_back_colour(colours.desktop_bg);
    con_clear();

    con_back_colour(colours.title_bg);
    con_text_colour(colours.title_fg);
    con_clear_eol();
    con_printf(" Quellmark");
    con_move(33, 1);
    con_printf("Diagnostics Program");

    con_window(1, 1, 80, 25);
    set_colours(colours.title_fg, colours.title_bg);

    std::strcpy(board_name, "VX420");
    con_move(72 - static_cast<int>(std::strlen(board_name)), 1);
    con_printf("%s", board_name);
}
