// Delay calibration against the timer interrupt, the delays and the beeps.
#include "timing/timing.h"

volatile std::int64_t loops_per_ms = 0;
volatile std::uint16_t calibration_ticks = 0;
volatile std::uint16_t chain_count = 0;
volatile std::uint16_t tick_target = 292;
platform::InterruptHandler volatile saved_timer_vector = nullptr;

namespace {

constexpr std::uint16_t timer_control_port = 0x43;
constexpr std::uint16_t timer_channel0_port = 0x40;
constexpr std::uint16_t pic_command_port = 0x20;
constexpr std::uint8_t end_of_interrupt = 0x20;
constexpr std::uint8_t channel0_square_wave = 0x36; // channel 0, low then high byte, mode 3, binary

} // namespace

void reset_timing_state()
{
    loops_per_ms = 0;
    calibration_ticks = 0;
    chain_count = 0;
    tick_target = 292;
    saved_timer_vector = nullptr;
}

void calibrate_delay()
{
    loops_per_ms = 0;
    calibration_ticks = 0;
    saved_timer_vector = get_timer_vector();

    // The rate and the vector change together, so no fast tick reaches the old handler.
    disable_interrupts();
    set_timer_rate(16);
    set_timer_vector(&timer_tick_handler);
    enable_interrupts();

    tick_target = 292;
    count_loops();

    disable_interrupts();
    set_timer_rate(1);
    set_timer_vector(saved_timer_vector);
    enable_interrupts();

    loops_per_ms = loops_per_ms / 1000;
}

// 292 ticks at sixteen times the normal rate last about 1.0024 s: the tally is per second.
// The loop starts a code line of its own, so that its speed does not depend on where the
// linker happened to place it.
[[gnu::noinline, gnu::aligned(64)]] void count_loops()
{
    calibration_ticks = 0;
    while (calibration_ticks < tick_target) loops_per_ms = loops_per_ms + 1;
}

// Makes the timer interrupt n times faster than normal: divisor 65536 / n, whose low 16 bits
// are 0 for n = 1, which the timer counts as 65536.
void set_timer_rate(std::int16_t n)
{
    const std::int32_t divisor = 65536 / n;
    const bool were_enabled = disable_interrupts();
    port_out(timer_control_port, channel0_square_wave);
    port_out(timer_channel0_port, static_cast<std::uint8_t>(divisor & 0xFF));
    port_out(timer_channel0_port, static_cast<std::uint8_t>((divisor >> 8) & 0xFF));
    restore_interrupts(were_enabled);
}

// Runs at every fast tick; the previous handler still gets every 8th, twice its normal rate,
// and acknowledges the interrupt controller itself on those.
void timer_tick_handler()
{
    calibration_ticks = static_cast<std::uint16_t>(calibration_ticks + 1);
    chain_count = static_cast<std::uint16_t>(chain_count + 1);
    if (chain_count >= 8) {
        saved_timer_vector();
        chain_count = 0;
    } else {
        port_out(pic_command_port, end_of_interrupt);
    }
}

// Both delays wait until the machine's clock has moved on n - 1 milliseconds; n of 1 or less,
// or no calibration yet, returns at once. A counting loop is no clock on a CPU whose speed
// changes from one millisecond to the next, so the clock paces the wait and loops_per_ms only
// says whether calibration has run. delay_ms sleeps through the wait, as nothing is measured
// meanwhile; busy_delay_ms polls, so that a counter's window is not stretched by a late wake-up.
void delay_ms(std::int32_t n)
{
    if (n <= 1 || loops_per_ms <= 0) return;
    clock_sleep_until(clock_ns() + (static_cast<std::int64_t>(n) - 1) * 1'000'000);
}

void busy_delay_ms(std::int32_t n)
{
    if (n <= 1 || loops_per_ms <= 0) return;
    clock_wait_ns((static_cast<std::int64_t>(n) - 1) * 1'000'000);
}

void clock_wait_ns(std::int64_t ns)
{
    const std::int64_t start = clock_ns();
    while (clock_ns() - start < ns) {}
}

void error_beep()
{
    for (int i = 0; i < 2; ++i) {
        speaker_tone(800);
        delay_ms(20);
        speaker_tone(100);
        delay_ms(50);
        speaker_off();
    }
    speaker_off();
}

void short_beep()
{
    speaker_tone(2000);
    delay_ms(100);
    speaker_off();
}
