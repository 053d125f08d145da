// The program's menus, built once at start-up: the main menu and the PPI menu of the 8255 ports.
#include "menu/menus.h"

#include "app/startup.h"
#include "board/digital_io_screen.h"
#include "board/pin_screen.h"
#include "board/timer_screen.h"
#include "help/help_topics.h"
#include "help/help_viewer.h"
#include "menu/menu.h"

void build_menus()
{
    create_menu(0, "Main Menu", 5, 2, 3);
    create_menu(6, "PPI", 4, 12, 6);
    parse_menu_items(0, " Description,1, Timer/Counter,1, Digital I/O,11, I/O Connector,2, Exit,2,");
    set_menu_targets(0, {MenuTarget::of(show_help), MenuTarget::of(timer_test), MenuTarget::of(menu_table[6]),
                         MenuTarget::of(show_connector), MenuTarget::of(exit_program), MenuTarget::end()});
    // Each list of help topics ends with 0.
    set_menu_help_ids(0, {help_topic::description, help_topic::timer_counter, help_topic::digital_io,
                          help_topic::connector, help_topic::exit, 0});
    parse_menu_items(6, " Port A      IN,6, Port B      IN,6, Port C      IN,6, Go,1,");
    set_menu_targets(6, {MenuTarget::of(toggle_port_direction), MenuTarget::of(toggle_port_direction),
                         MenuTarget::of(toggle_port_direction), MenuTarget::of(digital_io), MenuTarget::end()});
    set_menu_help_ids(6, {help_topic::port_direction, help_topic::port_direction, help_topic::port_direction,
                          help_topic::digital_io, 0});
}
