// Time from a key sent to the terminal until the terminal shows its effect: the selection
// moving in the base address dialog, over 50 keys (Right and Left along the first row), and in
// the same run vim moving its cursor along a line, measured the same way, for comparison.
#include "harness/pty_terminal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The column of the selected address in grid row 1 (screen row 7), by its black background.
int selected_column(const harness::PtyTerminal& t)
{
    for (int c = 9; c <= 72; ++c)
        if (t.cell(c, 7).pc_bg() == 0 && t.cell(c, 7).text != " ") return c;
    return 0;
}

// The harness's own share: the same measurement against cat echoing raw keys.
double baseline_median_ms(int keys)
{
    harness::PtyTerminal t;
    if (!t.start(harness::Launch{.argv = {"/bin/sh", "-c", "stty raw -echo; printf ready; exec cat"}}, nullptr) ||
        !t.wait_for_text(1, 1, "ready", 5s))
        return -1;
    std::vector<double> ms;
    for (int i = 0; i < std::min(keys, 70); ++i) {  // one row of echoes after "ready"
        const int column = 6 + i;
        harness::Clock::time_point shown{};
        const auto sent = harness::Clock::now();
        t.send_char('a' + static_cast<uint32_t>(i % 26));
        if (!t.wait_for([&] {
                if (t.text(column, 1, 1) != std::string(1, static_cast<char>('a' + i % 26))) return false;
                shown = t.last_output_time();
                return true;
            }, 5s))
            return -1;
        ms.push_back(std::chrono::duration<double, std::milli>(shown - sent).count());
        t.wait_quiet(5ms, 1s);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

double median(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// vim on a file of one long line, moving right and left with l and h; -1 when vim is absent
// or did not start.
double vim_median_ms(int keys)
{
    const char* vim = nullptr;
    for (const char* path : {"/usr/bin/vim", "/usr/local/bin/vim", "/bin/vim"})
        if (::access(path, X_OK) == 0) vim = path;
    if (!vim) return -1;
    const std::string file = "/tmp/vx420-bench-vim-" + std::to_string(::getpid()) + ".txt";
    std::ofstream(file) << std::string(70, 'x') << "\n";
    harness::PtyTerminal t;
    const bool started = t.start(harness::Launch{.argv = {vim, "-u", "NONE", "-i", "NONE", "-N", "-n", file}}, nullptr) &&
                         t.wait_for_text(1, 1, "xxxxxxxxxx", 5s);
    std::vector<double> ms;
    if (started) {
        t.wait_quiet(200ms, 5s);
        for (int i = 0; i < keys; ++i) {
            const bool right = (i / 7) % 2 == 0;
            const int to = t.cursor_column() + (right ? 1 : -1);
            harness::Clock::time_point shown{};
            const auto sent = harness::Clock::now();
            t.send_char(right ? 'l' : 'h');
            if (!t.wait_for([&] {
                    if (t.cursor_column() != to) return false;
                    shown = t.last_output_time();
                    return true;
                }, 5s))
                break;
            ms.push_back(std::chrono::duration<double, std::milli>(shown - sent).count());
            t.wait_quiet(30ms, 2s);
        }
        t.send_bytes("\033:q!\r");
        harness::ExitStatus status;
        t.wait_exit(&status, 5s);
    }
    std::remove(file.c_str());
    return ms.size() == static_cast<std::size_t>(keys) ? median(ms) : -1;
}

} // namespace

int main(int argc, char** argv)
{
    const int keys = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    harness::PtyTerminal t;
    std::string error;
    if (!t.start(harness::Launch{.argv = {harness::build_path("vx420dg-sim")}}, &error)) {
        std::fprintf(stderr, "cannot start vx420dg-sim: %s\n", error.c_str());
        return 1;
    }
    if (!t.wait_for([&] { return t.text(1, 25, 17) == " Esc-Exit Program" && selected_column(t) == 9; }, 20s)) {
        std::fprintf(stderr, "no dialog with the first address selected:\n%s\n%s", t.dump().c_str(), t.dump_colours(7).c_str());
        return 1;
    }
    t.wait_quiet(200ms, 5s);

    std::vector<double> ms;
    for (int i = 0; i < keys; ++i) {
        // Seven steps right along the row, seven back, and so on.
        const bool right = (i / 7) % 2 == 0;
        const int from = selected_column(t);
        const int to = from + (right ? 8 : -8);
        harness::Clock::time_point shown{};
        const auto sent = harness::Clock::now();
        t.send_key(right ? VTERM_KEY_RIGHT : VTERM_KEY_LEFT);
        const bool ok = t.wait_for(
            [&] {
                if (selected_column(t) != to || t.cell(from, 7).pc_bg() == 0) return false;
                shown = t.last_output_time();
                return true;
            },
            5s);
        if (!ok) {
            std::fprintf(stderr, "key %d: the selection did not move from column %d to %d\n%s\n", i + 1, from, to,
                         t.dump_colours(7).c_str());
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(shown - sent).count());
        t.wait_quiet(30ms, 2s);  // the next key starts on a settled screen
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    std::printf("key to screen over %d keys: median %.2f ms, low %.2f ms, 90th percentile %.2f ms, high %.2f ms (goal: under 1 ms)\n",
                keys, sorted[sorted.size() / 2], sorted.front(), sorted[sorted.size() * 9 / 10], sorted.back());

    t.send_key(VTERM_KEY_ESCAPE);
    harness::ExitStatus status;
    t.wait_exit(&status, 10s);
    const double ours = sorted[sorted.size() / 2];
    if (const double vim = vim_median_ms(keys); vim >= 0)
        std::printf("vim moving its cursor over %d keys: median %.2f ms (ours is %.1f times that)\n", keys, vim, ours / vim);
    else
        std::printf("vim: absent (or it did not start), no comparison\n");
    std::printf("harness baseline (raw cat echoing a key) over %d keys: median %.3f ms\n", std::min(keys, 70), baseline_median_ms(keys));
    return 0;
}
