// What a user sees of the board screens in the simulator: the timer test on a present, chained
// or missing board, the digital I/O screen with a loopback plug and with a lines file, and the
// connector screen giving back what it covered.
#include "e2e/timer_trace.h"
#include "harness/pty_terminal.h"
#include "support/source_tree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;
using testing_support::PtyTerminal;

constexpr milliseconds start_deadline{15000};
constexpr milliseconds screen_deadline{5000};

class BoardScreens : public ::testing::Test {
protected:
    // Starts the simulator with the given options and accepts the address `downs` rows below
    // 512 in the dialog (2: 768, where the simulated board sits by default).
    void start(std::vector<std::string> options, int downs = 2)
    {
        testing_support::Launch launch;
        launch.argv = {testing_support::build_path("vx420dg-sim")};
        launch.argv.insert(launch.argv.end(), options.begin(), options.end());
        std::string error;
        ASSERT_TRUE(term.start(launch, &error)) << error;
        ASSERT_TRUE(term.wait_for_text(9, 7, "512", start_deadline)) << term.dump();
        for (int i = 0; i < downs; ++i) term.send_key(VTERM_KEY_DOWN);
        term.send_key(VTERM_KEY_ENTER);
        ASSERT_TRUE(term.wait_for([&] { return term.text(4, 6, 12) == " Description"; }, screen_deadline))
            << term.dump();
    }

    // The timer test's three rows: each shows "Testing   " blinking before its own result.
    // Returns what each row showed in the end; the screen is closed again afterwards.
    std::vector<std::string> timer_run()
    {
        term.send_char('T');
        std::vector<std::string> shown;
        for (int row : {9, 11, 13}) {
            // The rows below are still untested while this one runs.
            EXPECT_TRUE(term.wait_for(
                [&] {
                    return term.text(58, row, 10) == "Testing   " &&
                           (row == 13 || term.text(58, row + 2, 10) == "Not Tested");
                },
                screen_deadline))
                << "row " << row << term.dump();
            EXPECT_TRUE(term.cell(58, row).blink) << "row " << row;
            EXPECT_TRUE(term.wait_for([&] { return term.text(58, row, 1) != "T"; }, screen_deadline))
                << "row " << row << term.dump();
            shown.push_back(term.text(58, row, 12));
            EXPECT_TRUE(shown.back() == "OK          " || shown.back() == "???         ")
                << "row " << row << term.dump();
            EXPECT_FALSE(term.cell(58, row).blink) << "row " << row;
        }
        EXPECT_TRUE(term.wait_for_text(1, 25, " Esc-Continue", screen_deadline)) << term.dump();
        term.send_key(VTERM_KEY_ESCAPE);
        EXPECT_TRUE(term.wait_for([&] { return term.text(50, 7, 18) != "Timer Counter Test"; }, screen_deadline))
            << term.dump();
        return shown;
    }

    void expect_timer_results(const std::string& result)
    {
        const std::string padded = result + std::string(12 - result.size(), ' ');
        EXPECT_EQ(timer_run(), (std::vector<std::string>{padded, padded, padded})) << term.dump();
    }

    // A healthy board passes in the middle of its windows: each check delay waits 4 ms on the
    // clock. The register trace shows what the rows were judged by: every check delay lasted
    // 4 ms or more from the load to the latch, and each row shows OK exactly when the count
    // its result came from lies inside its window.
    void expect_timer_passes(const std::vector<std::string>& options)
    {
        const testing_support::TempDir dir("vx420-timer");
        const std::string trace_path = (dir.path / "trace.jsonl").string();
        std::vector<std::string> with_trace = options;
        with_trace.insert(with_trace.end(), {"--trace", trace_path});
        start(with_trace);
        if (::testing::Test::HasFatalFailure()) return;
        const std::vector<std::string> shown = timer_run();
        ASSERT_EQ(shown.size(), 3u);
        // The trace writes its lines out at least once a second.
        std::vector<testing_support::CounterCheck> checks;
        const bool complete = term.wait_for(
            [&] {
                checks = testing_support::counter_checks(testing_support::read_trace(trace_path), 768);
                return checks.size() >= 3 && checks.back().counter == 2;
            },
            milliseconds(3000));
        ASSERT_TRUE(complete) << checks.size() << " checks in the trace";
        std::remove(trace_path.c_str());

        std::string detail;
        for (const auto& c : checks)
            detail += " [counter " + std::to_string(c.counter) + " from " + std::to_string(c.loaded) + ": " +
                      std::to_string(c.delay_us) + " us, read " + std::to_string(c.count) + "]";
        for (const auto& c : checks) EXPECT_GE(c.delay_us, 4000) << "a check delay shorter than 4 ms:" << detail;
        for (int counter = 0; counter < 3; ++counter) {
            // A counter's row shows its last check (counter 1 may be checked twice).
            const testing_support::CounterCheck* last = nullptr;
            for (const auto& c : checks)
                if (c.counter == counter) last = &c;
            ASSERT_NE(last, nullptr) << "counter " << counter << detail;
            const int low = last->loaded == 60000 ? 8000 : last->loaded == 6000 ? 800 : 80;
            const bool inside = last->count > low && last->count < low * 5 / 2;
            EXPECT_EQ(shown[static_cast<std::size_t>(counter)], inside ? "OK          " : "???         ")
                << "counter " << counter << detail;
        }
        EXPECT_EQ(shown, std::vector<std::string>(3, "OK          ")) << detail;
    }

    void open_digital_io(bool port_a_output)
    {
        term.send_char('O');
        ASSERT_TRUE(term.wait_for_text(14, 9, " Port A      IN", screen_deadline)) << term.dump();
        if (port_a_output) {
            term.send_char('A');
            ASSERT_TRUE(term.wait_for_text(14, 9, " Port A     OUT", screen_deadline)) << term.dump();
        }
        term.send_char('G');
        ASSERT_TRUE(term.wait_for_text(48, 3, "Port A:", screen_deadline)) << term.dump();
    }

    // Every cell as the user sees it: a blank shows only its background.
    std::vector<std::string> visible_screen() const
    {
        std::vector<std::string> cells;
        for (int row = 1; row <= 25; ++row)
            for (int column = 1; column <= 80; ++column) {
                const testing_support::Cell c = term.cell(column, row);
                const bool blank = c.text == " ";
                cells.push_back(c.text + "/" + (blank ? "" : std::to_string(c.fg)) + "/" + std::to_string(c.bg) +
                                (c.reverse ? "r" : "") + (c.blink && !blank ? "b" : ""));
            }
        return cells;
    }

    void TearDown() override
    {
        if (term.running()) term.kill(SIGTERM);
    }

    PtyTerminal term;
};

TEST_F(BoardScreens, TimerTestPassesOnTheDefaultBoard) { expect_timer_passes({}); }

TEST_F(BoardScreens, TimerTestPassesOnAChainedBoard) { expect_timer_passes({"--chained"}); }

TEST_F(BoardScreens, TimerTestFailsAtAnotherAddressOrWithoutBoard)
{
    start({"--board-at", "768"}, 0); // the dialog accepts 512
    expect_timer_results("???");
    term.kill(SIGTERM);
    testing_support::ExitStatus status;
    term.wait_exit(&status, screen_deadline);

    PtyTerminal again;
    testing_support::Launch launch;
    launch.argv = {testing_support::build_path("vx420dg-sim"), "--no-board"};
    ASSERT_TRUE(again.start(launch));
    ASSERT_TRUE(again.wait_for_text(9, 7, "512", start_deadline)) << again.dump();
    again.send_key(VTERM_KEY_DOWN);
    again.send_key(VTERM_KEY_DOWN);
    again.send_key(VTERM_KEY_ENTER);
    ASSERT_TRUE(again.wait_for([&] { return again.text(4, 6, 12) == " Description"; }, screen_deadline));
    again.send_char('T');
    for (int row : {9, 11, 13})
        EXPECT_TRUE(again.wait_for_text(58, row, "???         ", screen_deadline)) << "row " << row << again.dump();
    again.kill(SIGTERM);
}

// A key typed while the counters are tested waits; it closes the screen as soon as the third
// result is there, and an extended key is taken whole, so the menu still has Timer/Counter.
TEST_F(BoardScreens, AKeyTypedDuringTheTimerTestClosesItAfterTheThirdResult)
{
    const testing_support::TempDir dir("vx420-timer");
    const std::string trace_path = (dir.path / "trace.jsonl").string();
    start({"--trace", trace_path});
    term.send_char('T');
    ASSERT_TRUE(term.wait_for_text(58, 9, "Testing   ", screen_deadline)) << term.dump();
    term.send_key(VTERM_KEY_DOWN);
    ASSERT_TRUE(term.wait_for([&] { return term.text(50, 7, 18) != "Timer Counter Test"; }, milliseconds(20000)))
        << term.dump();
    ASSERT_TRUE(term.wait_quiet(milliseconds(100), screen_deadline));
    // All three counters were checked before the screen closed (the trace is written out at
    // least once a second).
    std::vector<testing_support::CounterCheck> checks;
    EXPECT_TRUE(term.wait_for(
        [&] {
            checks = testing_support::counter_checks(testing_support::read_trace(trace_path), 768);
            return !checks.empty() && checks.back().counter == 2;
        },
        milliseconds(3000)))
        << checks.size() << " checks in the trace";
    EXPECT_EQ(term.text(4, 7, 14), " Timer/Counter");
    EXPECT_NE(term.cell(5, 7).pc_bg(), term.cell(5, 6).pc_bg()) << "Timer/Counter is still selected\n"
                                                                << term.dump_colours(7);
    EXPECT_TRUE(term.running());
    std::remove(trace_path.c_str());
}

TEST_F(BoardScreens, LoopbackShowsTheWrittenByteOnBothPorts)
{
    start({"--loopback"});
    open_digital_io(true);
    term.send_char('1');
    term.send_key(VTERM_KEY_LEFT);
    term.send_char('1');
    term.send_char('A');
    EXPECT_TRUE(term.wait_for([&] { return term.text(56, 5, 8) == "00000011" && term.text(56, 7, 4) == "3   "; },
                              screen_deadline))
        << term.dump();
    EXPECT_TRUE(term.wait_for([&] { return term.text(56, 13, 8) == "00000011" && term.text(56, 15, 4) == "3   "; },
                              screen_deadline))
        << term.dump();
    EXPECT_EQ(term.text(48, 11, 13), "Port B: INPUT");
    EXPECT_EQ(term.text(22, 13, 8), "00000011");
}

TEST_F(BoardScreens, LinesFileDrivesAnInputPanelWithoutKeys)
{
    char path[] = "/tmp/vx420-lines-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const unsigned char initial[3] = {0xFF, 0xFF, 0xFF};
    ASSERT_EQ(pwrite(fd, initial, 3, 0), 3);

    start({"--lines", path});
    open_digital_io(false);
    EXPECT_TRUE(term.wait_for_text(56, 13, "11111111", screen_deadline)) << term.dump();

    const unsigned char b = 0x5A;
    ASSERT_EQ(pwrite(fd, &b, 1, 1), 1);
    const auto written = testing_support::Clock::now();
    EXPECT_TRUE(term.wait_for([&] { return term.text(56, 13, 8) == "01011010" && term.text(56, 15, 4) == "90  "; },
                              screen_deadline))
        << term.dump();
    const auto shown_ms = std::chrono::duration_cast<milliseconds>(testing_support::Clock::now() - written).count();
    RecordProperty("line_change_shown_ms", std::to_string(shown_ms));
    close(fd);
    unlink(path);
}

TEST_F(BoardScreens, ConnectorListsEveryPinAndGivesTheScreenBack)
{
    start({});
    // The menu draws the hot-key item selected before it opens the screen: select it first.
    for (int i = 0; i < 3; ++i) term.send_key(VTERM_KEY_DOWN);
    ASSERT_TRUE(term.wait_for([&] { return term.cell(5, 9).pc_bg() != term.cell(5, 6).pc_bg(); }, screen_deadline))
        << term.dump();
    ASSERT_TRUE(term.wait_quiet(milliseconds(300), screen_deadline));
    const std::vector<std::string> before = visible_screen();

    term.send_char('/');
    ASSERT_TRUE(term.wait_for_text(20, 1, "I/O Connector pin assignments for the VX420", screen_deadline))
        << term.dump();
    ASSERT_TRUE(term.wait_for_text(65, 18, "50  DGND", screen_deadline)) << term.dump();
    ASSERT_TRUE(term.wait_quiet(milliseconds(100), screen_deadline));
    auto signal_of = [](int pin) -> std::string {
        if (pin % 2 == 0) return pin == 2 ? "EXTINT" : "DGND";
        const int i = (pin - 1) / 2;
        if (i == 24) return "+5V";
        return std::string(i < 8 ? "PC" : i < 16 ? "PB" : "PA") + std::to_string(i % 8);
    };
    for (int pin = 1; pin <= 50; ++pin) {
        const int i = (pin - 1) / 2;
        const int column = (pin % 2 ? 3 : 50) + (i < 13 ? 2 : 15);
        const int row = 6 + (i < 13 ? i + 1 : i - 12);
        char expected[16];
        std::snprintf(expected, sizeof expected, "%2d  %s", pin, signal_of(pin).c_str());
        EXPECT_EQ(term.text(column, row, static_cast<int>(std::strlen(expected))), expected) << "pin " << pin;
    }
    EXPECT_EQ(term.text(1, 25, 13), " Esc-Continue");

    term.send_key(VTERM_KEY_ENTER);
    term.send_char('x');
    term.send_key(static_cast<VTermKey>(VTERM_KEY_FUNCTION(5)));
    ASSERT_TRUE(term.wait_quiet(milliseconds(300), screen_deadline));
    EXPECT_EQ(term.text(20, 1, 13), "I/O Connector") << term.dump();

    term.send_key(VTERM_KEY_ESCAPE);
    const bool restored = term.wait_for([&] { return visible_screen() == before; }, screen_deadline);
    const std::vector<std::string> after = visible_screen();
    for (std::size_t i = 0; !restored && i < after.size(); ++i)
        if (after[i] != before[i])
            ADD_FAILURE() << "column " << i % 80 + 1 << " row " << i / 80 + 1 << ": " << before[i] << " -> "
                          << after[i];
    EXPECT_TRUE(restored) << term.dump();
}

} // namespace
