// What the three parts of the terminal backend share: terminal_output.cpp draws the console's
// cells, terminal_input.cpp reads the tty and decodes its keys, terminal.cpp starts, runs the
// display thread and leaves. For this folder only; the executables use terminal.h.
#pragma once

#include "platform/console_buffer.h"
#include "platform/terminal/cell_style.h"
#include "platform/terminal/glyphs.h"
#include "platform/terminal/key_queue.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace platform::terminal::parts {

// The tty and how it draws: set up by start() before the display thread exists; afterwards
// the display thread's.
struct Tty {
    int fd = -1;
    // curses writes into a pipe whose read end this is; flush_output sends what it holds to
    // the tty in one write, so that the terminal gets each frame whole. -1: curses writes to
    // the tty itself (a pipe too small for a frame could not be had).
    int frame_fd = -1;
    std::size_t frame_room = 0; // what the pipe holds

    ColourMode colour_mode = ColourMode::monochrome;
    GlyphTable glyphs{};
    bool alternate_screen = true;
    // Without an alternate screen the last frame stays on the terminal; the cursor is put back
    // where that frame had it (row, column from 1; 0: not drawn).
    int final_cursor_row = 0, final_cursor_column = 0;
};
extern Tty tty;

// ---- Output ----

// What the display thread has on the terminal.
struct Display {
    ScreenSnapshot shown;
    ScreenSnapshot next;
    bool full = true;    // every cell again (first frame, resize, after the notice)
    bool notice = false; // the "too small" notice is up
    int cursor_shown = -1;
};

// The terminal description names the capability (a string that is there and not empty).
bool has_capability(const char* name);

// Colours, glyphs and the alternate screen for the terminal just taken over; gives what
// detect_display reports: 3 (colour) or 7 (monochrome).
int set_up_output(bool utf8);

// What curses has written since the last flush, to the tty in one write.
void flush_output();

// Switches off what an earlier program may have left on and would send us reports of: mouse
// reporting, focus events, bracketed paste, the kitty keyboard flags.
std::string input_modes_off();

// Written by a fatal signal's handler: plain attributes, keypad and cursor back, screen back.
std::string reset_string();

void draw(Display& d);
void apply_resize(Display& d);

// Without an alternate screen: the final frame drawn, and its cursor remembered for after
// endwin, which would leave the cursor on the last row.
void draw_final_frame(Display& d);
// As draw_final_frame for a way out that does not pass exit_program: the screen cleared.
void draw_cleared_frame();

// ---- Input ----

extern KeyQueue key_queue;
// Input is left in the terminal until the queue has room.
extern std::atomic<bool> waiting_for_room;
// The display holds back a frame until the reader waits for its next key (which then wakes
// it) or until its own timeout: set before keys are handed over, so that drawing their effect
// does not wake the display as well.
extern std::atomic<bool> frame_held;
// Keys put in the queue (the display thread's count; it resets it when it has looked).
extern int keys_handed_over;

// The Esc delay, the Linux console's modifier state and the key decoder for the terminal
// type term, whose description is the current one.
void set_up_input(const char* term, bool utf8);

// Decodes what has been read, as long as the queue has room for what one unit gives; when it
// has not, the rest waits (here, then in the terminal) until get_key has made room. An
// unfinished unit is decided once the Esc delay has passed since its last bytes. Keys typed at
// the "too small" notice ring the bell instead. False at Ctrl+C: the program is to end, as
// exit_program ends it.
bool decode_input(bool notice);

// Reads what the terminal has (poll saw it ready, so this does not wait) into the decoder,
// then decodes as decode_input does.
bool read_input(bool notice);

// The decoder has room for more bytes from the terminal.
bool input_room();

// The time left until an unfinished unit is decided; none while nothing is unfinished.
std::optional<std::chrono::steady_clock::duration> escape_wait();

} // namespace platform::terminal::parts
