// The timer/counter test screen: each 8254 counter is loaded, left to run, read and judged.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

extern const std::array<std::string_view, 2> result_texts; // "???", "OK"
constexpr std::int32_t result_delay_ms = 2000;

void timer_test();
bool run_counter_tests();
// The measuring part of run_counter_tests, without its display: the three results, 1 a pass.
std::array<int, 3> measure_counters();
int counter_check(int counter, std::uint16_t low, std::uint16_t high);
void show_testing(int x, int y, const char* text);
