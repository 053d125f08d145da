// Delay calibration against the timer interrupt, delays paced by the machine's clock (asleep, or
// polling it for a measured window), and the two beeps.
#pragma once

#include "platform/platform.h"

#include <cstdint>

extern volatile std::int64_t loops_per_ms; // passes per millisecond once calibrated; 0 before
extern volatile std::uint16_t calibration_ticks;
extern volatile std::uint16_t chain_count;
extern volatile std::uint16_t tick_target;
extern platform::InterruptHandler volatile saved_timer_vector; // the vector found before calibration

void calibrate_delay();
void delay_ms(std::int32_t n); // n - 1 ms, asleep: the wait a person sees or hears
// n - 1 ms polling the clock: the window of a measurement, which must end on time.
void busy_delay_ms(std::int32_t n);
// Waits until the machine's clock has moved on ns, polling it; needs no calibration.
void clock_wait_ns(std::int64_t ns);
void error_beep();
void short_beep();

void set_timer_rate(std::int16_t n);
void timer_tick_handler();
void count_loops();

void reset_timing_state();
