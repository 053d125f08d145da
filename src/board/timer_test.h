// The timer/counter test screen: each 8254 counter is loaded, left to run, read and judged.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

extern const std::array<std::string_view, 2> result_texts; // "???", "OK"
constexpr std::int32_t result_delay_ms = 2000;

// One check as it ran: the count loaded, the window (both bounds excluded), the count read.
struct CounterCheckReading {
    std::uint16_t loaded = 0;
    std::uint16_t low = 0, high = 0;
    std::uint16_t count = 0;
    int result = 0; // 1 pass, 0 fail
    bool ran = false;
};

// The measuring part of the test: direct checks of counters 0 and 1, then counter 2 directly
// when counter 1 passed, or counters 1 and 2 again as a chain when it failed.
struct CounterMeasurement {
    std::array<CounterCheckReading, 3> direct;
    std::array<CounterCheckReading, 3> chained; // entries 1 and 2, when chained is set
    bool chained_run = false;
    std::array<int, 3> results{};               // what the screen shows for each counter
};
CounterMeasurement measure_counters();
std::uint16_t counter_measure(int counter); // the check's delay, read and reset; the count read

void timer_test();
bool run_counter_tests();
int counter_check(int counter, std::uint16_t low, std::uint16_t high);
void show_testing(int x, int y, const char* text);
