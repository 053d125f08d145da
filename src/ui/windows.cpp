// The window stack: push saves the covered cells and the state of the screen below, pop puts
// both back; framed windows and the line pieces screens draw their pictures with.
#include "ui/windows.h"

#include "platform/cp437_chars.h"
#include "platform/platform.h"
#include "ui/colours.h"
#include "ui/status_line.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

// Keeps a linked stack of overlays, each record owning a copy of the cells it covers. A push
// stores the live cursor in the record below and links a new one on top; a pop repaints the cells,
// frees the record and brings back the window, colours, cursor and status line of the one below.
// The bottom record is the root: it must exist before the first push and is never popped. Drawing
// goes through put_at, whose coordinates count from the current window, so draw_frame widens the
// window to the full screen first.
WindowStack window_stack{nullptr};

WindowRecord* new_window_record() { return static_cast<WindowRecord*>(std::calloc(1, sizeof(WindowRecord))); }

void push_window(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom)
{
    WindowRecord* below = window_stack.current;
    // Read before the window is widened, because restore_window_state moves the cursor within the
    // restored window.
    below->cursor_x = static_cast<std::int16_t>(con_cursor_x());
    below->cursor_y = static_cast<std::int16_t>(con_cursor_y());
    con_window(1, 1, 80, 25);

    WindowRecord* record = new_window_record();
    // Corners are inclusive and a cell takes two bytes: 12,6 to 31,13 is 20 * 8 = 160 cells, 320
    // bytes.
    const std::size_t cells = static_cast<std::size_t>((right - left + 1) * (bottom - top + 1));
    record->saved_cells = static_cast<std::uint8_t*>(std::calloc(cells * 2, 1));
    con_save_rect(left, top, right, bottom, record->saved_cells);
    // Only the rectangle and the link are set here; the window and colours stay zero until
    // open_framed_window fills them in.
    record->saved_left = left;
    record->saved_right = right;
    record->saved_top = top;
    record->saved_bottom = bottom;
    record->previous = below;
    window_stack.current = record;
}

std::uint8_t pop_window()
{
    WindowRecord* record = window_stack.current;
    // An empty stack or the root alone gives 255 and changes nothing.
    if (record == nullptr || record->previous == nullptr) return 255;

    con_window(1, 1, 80, 25);
    con_restore_rect(record->saved_left, record->saved_top, record->saved_right, record->saved_bottom,
                     record->saved_cells);
    // Moved down before the free and before show_status_line, which writes to and restores from
    // current.
    window_stack.current = record->previous;
    std::free(record->saved_cells);
    std::free(record);

    show_status_line(window_stack.current->status_line);
    // Needed even after show_status_line, which returns without restoring when the line is
    // unchanged.
    restore_window_state();
    set_cursor_shape(window_stack.current->cursor_shape);
    return 0;
}

void restore_window_state()
{
    const WindowRecord* r = window_stack.current;
    con_window(r->win_left, r->win_top, r->win_right, r->win_bottom);
    con_text_colour(r->text_colour);
    con_back_colour(r->back_colour);
    con_move(r->cursor_x, r->cursor_y);
}

void open_framed_window(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom, std::uint8_t fg,
                        std::uint8_t bg, const char* title)
{
    push_window(left, top, right, bottom);
    con_text_colour(fg);
    con_back_colour(bg);
    draw_frame(left, top, right, bottom);
    // Centres the title and its two blanks: "Error" between 8 and 72 starts at (80 - 5) / 2 = 37.
    con_move((left + right - static_cast<int>(std::strlen(title))) / 2, top + 1);
    con_printf(" %s ", title);
    con_window(left + 1, top + 3, right - 1, bottom - 1);
    // A frame under 5 rows has no valid inner window: the console ignores it, now and on pop.
    WindowRecord* record = window_stack.current;
    // Kept so that restore_window_state can set the same inner window again after an overlay or a
    // status line.
    record->win_left = static_cast<std::int16_t>(left + 1);
    record->win_top = static_cast<std::int16_t>(top + 3);
    record->win_right = static_cast<std::int16_t>(right - 1);
    record->win_bottom = static_cast<std::int16_t>(bottom - 1);
    set_cursor_shape(0);
    record->text_colour = fg;
    record->back_colour = bg;
}

void draw_frame(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom)
{
    con_window(left, top, right, bottom);
    // Clears just the frame's rectangle, in the colours the caller has set.
    con_clear();
    con_window(1, 1, 80, 25);
    for (int row : {int(top), top + 2, int(bottom)}) {
        con_move(left, row);
        for (int column = left; column <= right; ++column) con_putch(cp437::horizontal);
    }
    // Drawn over the ends of the rules; the corners and tees then replace both.
    for (int row = top; row <= bottom; ++row) {
        con_move(left, row);
        con_putch(cp437::vertical);
        con_move(right, row);
        con_putch(cp437::vertical);
    }
    put_at(left, top, cp437::top_left);
    put_at(right, top, cp437::top_right);
    put_at(left, bottom, cp437::bottom_left);
    put_at(right, bottom, cp437::bottom_right);
    put_at(left, top + 2, cp437::tee_right);
    put_at(right, top + 2, cp437::tee_left);
}

void put_at(int x, int y, int c)
{
    con_move(x, y);
    con_putch(c);
}

void draw_hline(int x, int y, int length)
{
    for (int i = 0; i < length; ++i) put_at(x + i, y, cp437::horizontal);
}

void draw_vline(int x, int y, int length)
{
    for (int i = 0; i < length; ++i) put_at(x, y + i, cp437::vertical);
}

void draw_top_left(int x, int y) { put_at(x, y, cp437::top_left); }
void draw_top_right(int x, int y) { put_at(x, y, cp437::top_right); }
void draw_bottom_left(int x, int y) { put_at(x, y, cp437::bottom_left); }
void draw_bottom_right(int x, int y) { put_at(x, y, cp437::bottom_right); }

void reset_window_state()
{
    WindowRecord* r = window_stack.current;
    while (r) {
        // Read before the record is freed.
        WindowRecord* below = r->previous;
        std::free(r->saved_cells);
        std::free(r);
        r = below;
    }
    window_stack.current = nullptr;
}
