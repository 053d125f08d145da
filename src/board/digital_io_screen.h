// The PPI menu's port-direction action and the live digital I/O screen with its byte editor.
#pragma once

#include <cstdint>

extern bool output_panel_shown;
extern std::int16_t output_panel_x, output_panel_y;

// How often the live screen reads the lines while no key comes. A terminal draws a frame every
// 16.7 ms at most; reading every 10 ms puts a change on the console in time for a frame within
// 20 ms, and the screen sleeps through all but a few microseconds of each pass.
inline constexpr std::int64_t live_pass_period_ns = 10'000'000;

void toggle_port_direction();
void digital_io();
void write_output_byte(int port, std::uint8_t value);
void draw_port_panel(int x, int y);
void draw_port_label(int port);
void show_port_value(int port);
void draw_output_panel(int x, int y);
void show_output_byte(int bit, std::uint8_t value);

void reset_digital_io_state();
