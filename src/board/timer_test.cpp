// The timer/counter test screen: each 8254 counter is loaded, left to run, read and judged.
#include "board/timer_test.h"

#include "board/registers.h"
#include "platform/cp437_chars.h"
#include "platform/platform.h"
#include "timing/timing.h"
#include "ui/colours.h"
#include "ui/status_line.h"
#include "ui/windows.h"

const std::array<std::string_view, 2> result_texts{"???", "OK"};

namespace {

// A counter loaded with the direct count passes when it reads strictly inside this window.
constexpr std::uint16_t direct_count = 60000;
constexpr std::uint16_t direct_low = 8000, direct_high = 20000;
// Chained: counter 0 divides by 10 and feeds counter 1, which divides by 10 for counter 2.
constexpr std::uint16_t chain_divider = 10;
constexpr std::uint16_t chain_count_1 = 6000;
constexpr std::uint16_t chain_low_1 = 800, chain_high_1 = 2000;
constexpr std::uint16_t chain_count_2 = 600;
constexpr std::uint16_t chain_low_2 = 80, chain_high_2 = 200;
constexpr std::int32_t check_delay_ms = 5;

constexpr int result_column = 58;
constexpr std::array<int, 3> result_rows{9, 11, 13};

} // namespace

std::uint16_t counter_measure(int counter)
{
    delay_ms(check_delay_ms);
    const std::uint16_t count = counter_read(counter);
    counters_reset();
    return count;
}

int counter_check(int counter, std::uint16_t low, std::uint16_t high)
{
    const std::uint16_t count = counter_measure(counter);
    return (low < count && count < high) ? 1 : 0;
}

void show_testing(int x, int y, const char* text)
{
    con_move(x, y);
    con_text_colour(colours.value_fg + 128);
    con_printf("%s", text);
    con_text_colour(colours.value_fg);
    con_move(x, y);
}

namespace {

// Loads counter with count (after the chain's dividers) and runs one check on it.
CounterCheckReading checked(int counter, std::uint16_t count, std::uint16_t low, std::uint16_t high)
{
    counter_load(counter, count);
    CounterCheckReading r{count, low, high, 0, 0, true};
    r.count = counter_measure(counter);
    r.result = (low < r.count && r.count < high) ? 1 : 0;
    return r;
}

} // namespace

CounterMeasurement measure_counters()
{
    CounterMeasurement m;
    m.direct[0] = checked(0, direct_count, direct_low, direct_high);
    m.direct[1] = checked(1, direct_count, direct_low, direct_high);

    if (m.direct[1].result == 1) {
        m.direct[2] = checked(2, direct_count, direct_low, direct_high);
    } else {
        // Counter 1 may be wired to count counter 0's output: test counters 1 and 2 as a chain.
        m.chained_run = true;
        counter_load(0, chain_divider);
        m.chained[1] = checked(1, chain_count_1, chain_low_1, chain_high_1);

        counter_load(0, chain_divider);
        counter_load(1, chain_divider);
        m.chained[2] = checked(2, chain_count_2, chain_low_2, chain_high_2);
    }
    m.results[0] = m.direct[0].result;
    m.results[1] = m.chained_run ? m.chained[1].result : m.direct[1].result;
    m.results[2] = m.chained_run ? m.chained[2].result : m.direct[2].result;
    return m;
}

bool run_counter_tests()
{
    const std::array<int, 3> results = measure_counters().results;

    // The results are shown one after another, each after its own blinking phase.
    for (std::size_t i = 0; i < results.size(); ++i) {
        show_testing(result_column, result_rows[i], "Testing   ");
        delay_ms(result_delay_ms);
        set_colours(colours.value_fg, colours.panel_bg);
        const std::string_view text = result_texts[static_cast<std::size_t>(results[i])];
        con_printf("%-12.*s", static_cast<int>(text.size()), text.data());
    }

    return results[0] == 1 && results[1] == 1 && results[2] == 1;
}

void timer_test()
{
    push_window(40, 6, 75, 14);
    set_colours(colours.panel_fg, colours.panel_bg);
    draw_frame(40, 6, 75, 14);

    con_move(50, 7);
    con_printf("Timer Counter Test");
    con_move(42, 9);
    con_printf("PIT CLCK 0      Not Tested");
    con_move(42, 11);
    con_printf("PIT CLCK 1      Not Tested");
    con_move(42, 13);
    con_printf("PIT CLCK 2      Not Tested");

    draw_hline(41, 10, 34);
    draw_hline(41, 12, 34);
    draw_hline(41, 14, 34);
    draw_vline(55, 9, 5);
    put_at(55, 10, cp437::cross);
    put_at(55, 12, cp437::cross);
    put_at(55, 14, cp437::tee_up);
    put_at(55, 8, cp437::tee_down);
    put_at(40, 10, cp437::tee_right);
    put_at(40, 12, cp437::tee_right);
    put_at(75, 10, cp437::tee_left);
    put_at(75, 12, cp437::tee_left);

    show_status_line(9);
    run_counter_tests();
    show_status_line(8);

    // Any key closes the screen; an extended key is read whole.
    if (con_getkey() == 0) con_getkey();

    pop_window();
}
