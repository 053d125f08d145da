// The timer/counter test screen: each 8254 counter is loaded, left to run, read and judged.
#include "board/timer_screen.h"

#include "board/registers.h"
#include "platform/cp437_chars.h"
#include "platform/platform.h"
#include "timing/timing.h"
#include "ui/colours.h"
#include "ui/status_line.h"
#include "ui/windows.h"

#include <cstddef>

const std::array<std::string_view, 2> result_texts{"???", "OK"};

namespace {

constexpr std::int32_t check_delay_ms = 5;
constexpr int result_column = 58;
constexpr std::array<int, 3> result_rows{9, 11, 13};

// The counter runs while this waits: polled, so the window ends when it should.
void check_delay() { busy_delay_ms(check_delay_ms); }

} // namespace

const CheckWindow screen_check_window{(check_delay_ms - 1) * std::int64_t{1'000'000}, &check_delay};

// The check as the test's single step: the caller has loaded the counter; no window is measured.
int counter_check(int counter, std::uint16_t low, std::uint16_t high)
{
    check_delay();
    const std::uint16_t count = counter_read(counter);
    counters_reset();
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

bool run_counter_tests()
{
    const std::array<CheckResult, 3> results = measure_counters(screen_check_window).results;

    // The results are shown one after another, each after its own blinking phase.
    for (std::size_t i = 0; i < results.size(); ++i) {
        show_testing(result_column, result_rows[i], "Testing   ");
        delay_ms(result_delay_ms);
        set_colours(colours.value_fg, colours.panel_bg);
        const std::string_view text =
            results[i] == CheckResult::busy ? busy_text : result_texts[static_cast<std::size_t>(results[i])];
        con_printf("%-12.*s", static_cast<int>(text.size()), text.data());
    }

    return results == std::array<CheckResult, 3>{CheckResult::pass, CheckResult::pass, CheckResult::pass};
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
