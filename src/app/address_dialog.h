// The base address dialog with the S1 switch picture, and the board check after it.
#pragma once

#include <cstdint>

struct SwitchPicture {
    std::uint8_t x, y, count, width;
    char name[10];
    std::uint8_t value;
};

extern std::uint16_t address_step;
extern std::uint16_t address_rows;
extern SwitchPicture switch_picture;

void select_base_address();
void draw_address_cell(int row, int column, bool selected);
void draw_switch_frame(std::uint8_t x, std::uint8_t y, std::uint8_t count, const char* name, SwitchPicture& picture);
void draw_switch_positions(SwitchPicture picture);
bool board_check();
// in_use: the line that names the program holding the board, or with lock_failed why the board
// cannot be locked; null for a board that fails its check.
[[noreturn]] void board_error_screen(const char* in_use = nullptr, bool lock_failed = false);
