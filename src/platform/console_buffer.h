// The console's video memory as the display and the tests see it: a snapshot of the 80x25
// cells, the hardware cursor and its shape, and a generation counter that moves on every change.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

constexpr int screen_columns = 80;
constexpr int screen_rows = 25;

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
    bool operator==(const Cell&) const = default;
};

struct ScreenSnapshot {
    std::array<Cell, screen_columns * screen_rows> cells{};
    int cursor_column = 1; // absolute, 1-based
    int cursor_row = 1;
    std::uint16_t cursor_shape = 0x0607;
    std::uint32_t generation = 0;

    const Cell& at(int column, int row) const { return cells[(row - 1) * screen_columns + (column - 1)]; }
};

// Safe to call from any thread while the main flow draws.
std::uint32_t console_generation();
void console_snapshot(ScreenSnapshot& out);

// The display, going idle, arms a one-shot wake: the next change calls hook (once) so the
// display can draw at once instead of at its next poll. While armed nothing else is paid.
void console_set_wake_hook(void (*hook)());
void console_arm_wake();

// One cell, absolute coordinates 1..80, 1..25 (for tests).
Cell console_cell(int column, int row);
std::uint16_t console_cursor_shape();

// Back to power-on state: blank grey-on-black screen, whole-screen window, attribute 7,
// cursor at (1,1) with shape 0x0607.
void console_reset();

} // namespace platform
