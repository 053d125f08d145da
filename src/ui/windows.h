// The overlay stack: each overlay saves the cells it covers and the state of the screen below,
// and popping it puts both back. Also the frame and line drawing the screens share.
#pragma once

#include <cstdint>

struct WindowRecord {
    std::int16_t cursor_x, cursor_y;
    std::int16_t win_left, win_top, win_right, win_bottom;
    std::int16_t saved_left, saved_right, saved_top, saved_bottom;
    std::uint8_t* saved_cells;
    std::uint8_t cursor_shape;
    std::uint8_t text_colour;
    std::uint8_t back_colour;
    std::uint8_t status_line;
    WindowRecord* previous;
};

struct WindowStack {
    WindowRecord* current;
};

extern WindowStack window_stack;

// Takes a zero-filled record from the heap (used by init_display for the root).
WindowRecord* new_window_record();

void push_window(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom);
std::uint8_t pop_window();
void open_framed_window(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom, std::uint8_t fg,
                        std::uint8_t bg, const char* title);
void draw_frame(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom);
void restore_window_state();

// One character at column x, row y of the screen.
void put_at(int x, int y, int c);
void draw_hline(int x, int y, int length);
void draw_vline(int x, int y, int length);
void draw_top_left(int x, int y);
void draw_top_right(int x, int y);
void draw_bottom_left(int x, int y);
void draw_bottom_right(int x, int y);

// Frees every record (the root included) and empties the stack; for a fresh run in tests.
void reset_window_state();
