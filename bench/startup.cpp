// Time from launching vx420dg-sim in a pseudo-terminal until its first frame is on the
// terminal (calibration's second included), over several launches: median, low and high.
#include "harness/pty_terminal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace std::chrono_literals;

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        testing_support::PtyTerminal t;
        std::string error;
        if (!t.start(testing_support::Launch{.argv = {testing_support::build_path("vx420dg-sim")}}, &error)) {
            std::fprintf(stderr, "cannot start vx420dg-sim: %s\n", error.c_str());
            return 1;
        }
        // The first frame is complete when the dialog's status line, drawn last, is there;
        // it is timed by the output chunk that completed it.
        testing_support::Clock::time_point shown{};
        const bool ok = t.wait_for(
            [&] {
                if (t.text(1, 1, 10) != " Quellmark" || t.text(1, 25, 17) != " Esc-Exit Program" ||
                    t.text(33, 5, 16) != "Set Base Address")
                    return false;
                shown = t.last_output_time();
                return true;
            },
            20s);
        if (!ok) {
            std::fprintf(stderr, "no first frame:\n%s", t.dump().c_str());
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(shown - t.start_time()).count());
        std::printf("run %d: first frame after %.1f ms\n", i + 1, ms.back());
        t.send_key(VTERM_KEY_ESCAPE);
        testing_support::ExitStatus status;
        if (!t.wait_exit(&status, 10s) || !(status == testing_support::ExitStatus{true, 0, 0, status.raw})) {
            std::fprintf(stderr, "Esc did not end the program with status 0\n");
            return 1;
        }
    }
    std::sort(ms.begin(), ms.end());
    std::printf(
        "start-up to first frame over %d launches: median %.1f ms, low %.1f ms, high %.1f ms (goal: under 1200 ms)\n",
        runs, ms[ms.size() / 2], ms.front(), ms.back());
    return 0;
}
