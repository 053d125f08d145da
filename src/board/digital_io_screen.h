// The PPI menu's port-direction action and the live digital I/O screen with its byte editor.
#pragma once

#include <cstdint>

extern bool output_panel_shown;
extern std::int16_t output_panel_x, output_panel_y;

void toggle_port_direction();
void digital_io();
void write_output_byte(int port, std::uint8_t value);
void draw_port_panel(int x, int y);
void draw_port_label(int port);
void show_port_value(int port);
void draw_output_panel(int x, int y);
void show_output_byte(int bit, std::uint8_t value);

void reset_digital_io_state();
