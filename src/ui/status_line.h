// Row 25: the key help of the screen in front, chosen by index from a fixed table.
#pragma once

#include <array>
#include <cstdint>

constexpr int status_line_count = 13;
constexpr int status_line_length = 80;

using StatusLineTable = std::array<std::array<char, status_line_length>, status_line_count>;

extern const StatusLineTable status_lines;
extern std::uint8_t status_line_on_screen; // 255: none yet

void show_status_line(std::uint8_t n);

void reset_status_line_state();
