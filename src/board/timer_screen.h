// The timer/counter test screen: each 8254 counter is loaded, left to run, read and judged.
#pragma once

#include "board/counter_checks.h"

#include <array>
#include <cstdint>
#include <string_view>

extern const std::array<std::string_view, 2> result_texts; // "???", "OK"
// Shown instead of a verdict when no check of the counter had a clean window.
inline constexpr std::string_view busy_text = "busy";
constexpr std::int32_t result_delay_ms = 2000;

// The screen's check window: delay_ms(5), 4 ms on the machine's clock once calibrated.
extern const CheckWindow screen_check_window;

void timer_test();
bool run_counter_tests();
int counter_check(int counter, std::uint16_t low, std::uint16_t high);
void show_testing(int x, int y, const char* text);
