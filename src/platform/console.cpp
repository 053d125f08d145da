// The text console as video memory: every con_* service works on an in-memory 80x25 cell
// buffer and returns at once. The display thread reads the cells through relaxed atomics and
// redraws when the generation counter has moved, so no service ever waits for a terminal.
#include "platform/console_buffer.h"
#include "platform/platform.h"

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using platform::screen_columns;
using platform::screen_rows;

// Character in the low byte, attribute in the high byte.
std::array<std::atomic<std::uint16_t>, screen_columns * screen_rows> video;
std::atomic<std::uint32_t> generation{1};
std::atomic<int> cursor_abs_column{1};
std::atomic<int> cursor_abs_row{1};
std::atomic<std::uint16_t> cursor_shape{0x0607};
std::atomic<bool> wake_armed{false};
std::atomic<void (*)()> wake_hook{nullptr};

// Touched by the main flow only.
bool dirty = false; // something the display shows has changed since the generation last moved
int win_left = 1, win_top = 1, win_right = screen_columns, win_bottom = screen_rows;
int cur_x = 1, cur_y = 1; // relative to the window
std::uint8_t attribute = 0x07;

bool on_screen(int column, int row)
{
    return column >= 1 && column <= screen_columns && row >= 1 && row <= screen_rows;
}

std::atomic<std::uint16_t>& cell_ref(int column, int row) { return video[(row - 1) * screen_columns + (column - 1)]; }

// The generation moves only when a cell, the shown cursor or its shape has changed, so a screen
// that redraws what it shows already leaves the display idle. The relaxed load keeps the hot
// path free of read-modify-writes; only the first change after the display went idle pays for
// the wake.
void changed()
{
    if (!dirty) return;
    dirty = false;
    generation.fetch_add(1, std::memory_order_release);
    if (wake_armed.load(std::memory_order_relaxed) && wake_armed.exchange(false, std::memory_order_acq_rel))
        if (auto hook = wake_hook.load(std::memory_order_acquire)) hook();
}

void store_cell(int column, int row, std::uint8_t ch, std::uint8_t attr)
{
    std::atomic<std::uint16_t>& cell = cell_ref(column, row);
    const auto value = static_cast<std::uint16_t>(ch | (attr << 8));
    if (cell.load(std::memory_order_relaxed) == value) return;
    cell.store(value, std::memory_order_relaxed);
    dirty = true;
}

// A hidden cursor's moves are not shown; showing it again changes its shape, which is.
void publish_cursor()
{
    const int column = win_left + cur_x - 1, row = win_top + cur_y - 1;
    if (cursor_abs_column.load(std::memory_order_relaxed) == column &&
        cursor_abs_row.load(std::memory_order_relaxed) == row)
        return;
    cursor_abs_column.store(column, std::memory_order_relaxed);
    cursor_abs_row.store(row, std::memory_order_relaxed);
    if ((cursor_shape.load(std::memory_order_relaxed) & 0x2000) == 0) dirty = true;
}

int win_width() { return win_right - win_left + 1; }
int win_height() { return win_bottom - win_top + 1; }

void scroll_window_up()
{
    dirty = true;
    for (int row = win_top; row < win_bottom; ++row)
        for (int column = win_left; column <= win_right; ++column)
            cell_ref(column, row)
                .store(cell_ref(column, row + 1).load(std::memory_order_relaxed), std::memory_order_relaxed);
    for (int column = win_left; column <= win_right; ++column) store_cell(column, win_bottom, ' ', attribute);
}

void new_line()
{
    if (cur_y < win_height()) {
        ++cur_y;
    } else {
        scroll_window_up();
    }
}

void put_one(std::uint8_t c)
{
    switch (c) {
    case 7:
        if (platform::installed().speaker) platform::installed().speaker->bell();
        return;
    case 8:
        if (cur_x > 1) --cur_x;
        return;
    case 10: new_line(); return;
    case 13: cur_x = 1; return;
    default:
        store_cell(win_left + cur_x - 1, win_top + cur_y - 1, c, attribute);
        if (++cur_x > win_width()) {
            cur_x = 1;
            new_line();
        }
    }
}

} // namespace

namespace platform {

std::uint32_t console_generation() { return generation.load(std::memory_order_acquire); }

void console_snapshot(ScreenSnapshot& out)
{
    out.generation = generation.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < video.size(); ++i) {
        const std::uint16_t v = video[i].load(std::memory_order_relaxed);
        out.cells[i] = Cell{static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8)};
    }
    out.cursor_column = cursor_abs_column.load(std::memory_order_relaxed);
    out.cursor_row = cursor_abs_row.load(std::memory_order_relaxed);
    out.cursor_shape = cursor_shape.load(std::memory_order_relaxed);
}

Cell console_cell(int column, int row)
{
    if (!on_screen(column, row)) return Cell{0, 0};
    const std::uint16_t v = cell_ref(column, row).load(std::memory_order_relaxed);
    return Cell{static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8)};
}

void console_set_wake_hook(void (*hook)()) { wake_hook.store(hook, std::memory_order_release); }

void console_arm_wake() { wake_armed.store(true, std::memory_order_release); }

std::uint16_t console_cursor_shape() { return cursor_shape.load(std::memory_order_relaxed); }

void console_reset()
{
    for (auto& c : video) c.store(' ' | (0x07 << 8), std::memory_order_relaxed);
    win_left = 1, win_top = 1, win_right = screen_columns, win_bottom = screen_rows;
    cur_x = 1, cur_y = 1;
    attribute = 0x07;
    cursor_shape.store(0x0607, std::memory_order_relaxed);
    publish_cursor();
    dirty = true;
    changed();
}

} // namespace platform

void con_window(int left, int top, int right, int bottom)
{
    if (!on_screen(left, top) || !on_screen(right, bottom) || right < left || bottom < top) return;
    win_left = left, win_top = top, win_right = right, win_bottom = bottom;
    cur_x = 1, cur_y = 1;
    publish_cursor();
    changed();
}

void con_move(int x, int y)
{
    if (x < 1 || y < 1 || x > win_width() || y > win_height()) return;
    cur_x = x, cur_y = y;
    publish_cursor();
    changed();
}

void con_putch(int c)
{
    put_one(static_cast<std::uint8_t>(c));
    publish_cursor();
    changed();
}

void con_printf(const char* format, ...)
{
    char small[256];
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) {
        va_end(copy);
        return;
    }
    std::vector<char> large;
    const char* text = small;
    if (static_cast<std::size_t>(length) >= sizeof small) {
        large.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(large.data(), large.size(), format, copy);
        text = large.data();
    }
    va_end(copy);
    for (int i = 0; i < length; ++i) put_one(static_cast<std::uint8_t>(text[i]));
    publish_cursor();
    changed();
}

void con_text_colour(int c) { attribute = static_cast<std::uint8_t>((attribute & 0x70) | (c & 143)); }

void con_back_colour(int c) { attribute = static_cast<std::uint8_t>((attribute & 0x8F) | ((c & 7) << 4)); }

void con_set_attr(int a) { attribute = static_cast<std::uint8_t>(a); }

void con_clear()
{
    for (int row = win_top; row <= win_bottom; ++row)
        for (int column = win_left; column <= win_right; ++column) store_cell(column, row, ' ', attribute);
    cur_x = 1, cur_y = 1;
    publish_cursor();
    changed();
}

void con_clear_eol()
{
    const int row = win_top + cur_y - 1;
    for (int column = win_left + cur_x - 1; column <= win_right; ++column) store_cell(column, row, ' ', attribute);
    changed();
}

// Cells outside the screen keep their place in the buffer but are neither read nor written,
// so a rectangle that reaches off the screen cannot touch memory beyond the video buffer.
void con_save_rect(int left, int top, int right, int bottom, std::uint8_t* buffer)
{
    std::size_t i = 0;
    for (int row = top; row <= bottom; ++row)
        for (int column = left; column <= right; ++column, i += 2) {
            if (!on_screen(column, row)) continue;
            const std::uint16_t v = cell_ref(column, row).load(std::memory_order_relaxed);
            buffer[i] = static_cast<std::uint8_t>(v & 0xFF);
            buffer[i + 1] = static_cast<std::uint8_t>(v >> 8);
        }
}

void con_restore_rect(int left, int top, int right, int bottom, const std::uint8_t* buffer)
{
    std::size_t i = 0;
    for (int row = top; row <= bottom; ++row)
        for (int column = left; column <= right; ++column, i += 2)
            if (on_screen(column, row)) store_cell(column, row, buffer[i], buffer[i + 1]);
    changed();
}

int con_cursor_x() { return cur_x; }
int con_cursor_y() { return cur_y; }

ConInfo con_info()
{
    return ConInfo{static_cast<std::int16_t>(win_left), static_cast<std::int16_t>(win_top),
                   static_cast<std::int16_t>(win_right), static_cast<std::int16_t>(win_bottom), attribute};
}

int con_getkey() { return platform::installed().keyboard->get_key(); }

int con_key_ready() { return platform::installed().keyboard->key_ready() ? 1 : 0; }

int con_wait_key(std::int64_t timeout_ns)
{
    if (timeout_ns <= 0) return con_key_ready();
    return platform::installed().keyboard->wait_key(timeout_ns) ? 1 : 0;
}

void video_set_cursor(std::uint16_t shape)
{
    if (cursor_shape.exchange(shape, std::memory_order_relaxed) != shape) dirty = true;
    changed();
}

int detect_display() { return platform::installed().display_adapter; }
