// Delay calibration against the timer interrupt, the calibrated busy-wait and the beeps.
#include "timing/timing.h"

volatile std::int64_t loops_per_ms = 0;
volatile std::uint16_t calibration_ticks = 0;
volatile std::uint16_t chain_count = 0;
volatile std::uint16_t tick_target = 292;

void reset_timing_state()
{
    loops_per_ms = 0;
    calibration_ticks = 0;
    chain_count = 0;
    tick_target = 292;
}
