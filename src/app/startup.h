// Start-up, the desktop and title bar, the main loop and the one way out of the program.
#pragma once

extern char board_name[16];

void init_ui();
[[noreturn]] void exit_program();
[[noreturn]] void run_program(); // start-up steps, then the main loop for ever
void draw_desktop();             // the base window, the desktop and the title bar without an address

void reset_app_state();
