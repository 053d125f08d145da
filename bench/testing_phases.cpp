// delay_ms(2000) seen from outside: in vx420dg-sim in a pseudo-terminal, the time from each row's
// "Testing" text to the result that replaces it, as a ratio to the 1.999 s the delay waits.
#include "harness/pty_terminal.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace std::chrono_literals;

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    testing_support::PtyTerminal t;
    std::string error;
    if (!t.start(testing_support::Launch{.argv = {testing_support::build_path("vx420dg-sim")}}, &error)) {
        std::fprintf(stderr, "cannot start vx420dg-sim: %s\n", error.c_str());
        return 1;
    }
    if (!t.wait_for_text(9, 7, "512", 20s)) {
        std::fprintf(stderr, "no address dialog:\n%s\n", t.dump().c_str());
        return 1;
    }
    t.send_key(VTERM_KEY_DOWN);
    t.send_key(VTERM_KEY_DOWN);
    t.send_key(VTERM_KEY_ENTER);
    if (!t.wait_for([&] { return t.text(4, 6, 12) == " Description"; }, 5s)) return 1;

    std::vector<double> ratios;
    for (int run = 0; run < runs; ++run) {
        t.send_char('T');
        for (int row : {9, 11, 13}) {
            testing_support::Clock::time_point testing{}, result{};
            if (!t.wait_for(
                    [&] {
                        if (t.text(58, row, 10) != "Testing   ") return false;
                        testing = t.last_output_time();
                        return true;
                    },
                    10s) ||
                !t.wait_for(
                    [&] {
                        const std::string shown = t.text(58, row, 3);
                        if (shown != "OK " && shown != "???") return false;
                        result = t.last_output_time();
                        return true;
                    },
                    10s)) {
                std::fprintf(stderr, "run %d row %d: no Testing text and result\n%s\n", run + 1, row, t.dump().c_str());
                return 1;
            }
            const double s = std::chrono::duration<double>(result - testing).count();
            ratios.push_back(s / 1.999);
            std::printf("run %d row %2d: %.4f s, ratio %.4f\n", run + 1, row, s, s / 1.999);
        }
        if (!t.wait_for_text(1, 25, " Esc-Continue", 5s)) return 1;
        t.send_key(VTERM_KEY_ESCAPE);
        if (!t.wait_for([&] { return t.text(50, 7, 18) != "Timer Counter Test"; }, 5s)) return 1;
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("Testing to result over %zu phases: ratio to 1.999 s median %.4f (min %.4f, max %.4f)\n", ratios.size(),
                ratios[ratios.size() / 2], ratios.front(), ratios.back());
    t.kill(SIGTERM);
    return 0;
}
