// How long delay_ms(5) really waits on the host's steady clock after one real calibration on
// the simulated PC: median, 99th percentile and maximum of 1,000 calls, and how many fell
// outside the timer test's window of 3.48-4.52 ms; idle, then with busy processes beside it.
#include "steady_machine.h"
#include "timing/timing.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double quantile(const std::vector<double>& sorted, double q)
{
    const double at = q * static_cast<double>(sorted.size() - 1);
    const auto i = static_cast<std::size_t>(at);
    if (i + 1 >= sorted.size()) return sorted.back();
    return sorted[i] + (at - static_cast<double>(i)) * (sorted[i + 1] - sorted[i]);
}

void measure(const char* label, int calls)
{
    std::vector<double> ms;
    ms.reserve(static_cast<std::size_t>(calls));
    for (int i = 0; i < calls; ++i) {
        const auto t0 = Clock::now();
        delay_ms(5);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    const auto outside = std::count_if(ms.begin(), ms.end(), [](double m) { return m < 3.48 || m > 4.52; });
    std::sort(ms.begin(), ms.end());
    std::printf("%-28s %d calls: median %.4f ms, 99th percentile %.4f ms, max %.4f ms, min %.4f ms; "
                "outside 3.48-4.52 ms: %ld\n",
                label, calls, quantile(ms, 0.5), quantile(ms, 0.99), ms.back(), ms.front(), static_cast<long>(outside));
}

} // namespace

// bench_delay_accuracy [calls] [busy processes]: the second run only when busy processes > 0.
int main(int argc, char** argv)
{
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int busy = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;

    bench::SteadyMachine machine;

    const auto start = Clock::now();
    calibrate_delay();
    std::printf("calibration %.4f s, loops_per_ms %lld\n", std::chrono::duration<double>(Clock::now() - start).count(),
                static_cast<long long>(loops_per_ms));

    measure("delay_ms(5), idle:", calls);
    if (busy == 0) return 0;

    std::vector<pid_t> children;
    for (int i = 0; i < busy; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            machine.pc.stop();
            volatile unsigned long spin = 0;
            for (;;) spin = spin + 1;
        }
        if (pid > 0) children.push_back(pid);
    }
    char label[64];
    std::snprintf(label, sizeof label, "delay_ms(5), %d busy beside:", busy);
    measure(label, calls);
    for (pid_t pid : children) kill(pid, SIGKILL);
    for (pid_t pid : children) waitpid(pid, nullptr, 0);
    return 0;
}
