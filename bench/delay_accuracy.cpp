// How long delay_ms(n) really waits on the simulated PC, as a ratio to the n - 1 ms it aims at,
// over fresh calibrations: median and spread for n = 5, 100 and 2000.
#include "platform/pc/pc.h"
#include "support/test_machine.h"
#include "timing/timing.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Summary {
    double median, low, high, q1, q3;
};

double quantile(const std::vector<double>& sorted, double q)
{
    const double at = q * static_cast<double>(sorted.size() - 1);
    const auto i = static_cast<std::size_t>(at);
    if (i + 1 >= sorted.size()) return sorted.back();
    return sorted[i] + (at - static_cast<double>(i)) * (sorted[i + 1] - sorted[i]);
}

Summary summarise(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {quantile(v, 0.5), v.front(), v.back(), quantile(v, 0.25), quantile(v, 0.75)};
}

} // namespace

int main(int argc, char** argv)
{
    const int calibrations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    constexpr std::array<int, 3> delays{5, 100, 2000};

    platform::pc::SimulatedPc pc;
    testing_support::RecordingSpeaker speaker;
    testing_support::ThrowingProcess process;
    platform::Machine machine;
    machine.ports = &pc;
    machine.interrupts = &pc;
    machine.speaker = &speaker;
    machine.process = &process;
    platform::install(machine);

    std::vector<double> calibration_s, passes;
    std::array<std::vector<double>, delays.size()> ratios;
    for (int run = 0; run < calibrations; ++run) {
        reset_timing_state();
        const auto start = Clock::now();
        calibrate_delay();
        calibration_s.push_back(seconds_since(start));
        passes.push_back(static_cast<double>(loops_per_ms));
        for (std::size_t i = 0; i < delays.size(); ++i) {
            const auto t0 = Clock::now();
            delay_ms(delays[i]);
            ratios[i].push_back(seconds_since(t0) * 1000.0 / (delays[i] - 1));
        }
        std::printf("run %2d: calibration %.4f s, loops_per_ms %lld, ratios %.3f %.3f %.3f\n", run + 1,
                    calibration_s.back(), static_cast<long long>(loops_per_ms), ratios[0].back(), ratios[1].back(),
                    ratios[2].back());
    }

    const Summary c = summarise(calibration_s);
    const Summary l = summarise(passes);
    std::printf("\n%d calibrations\n", calibrations);
    std::printf("calibration time   median %.4f s  (min %.4f, max %.4f; ideal 1.0024)\n", c.median, c.low, c.high);
    std::printf("loops_per_ms       median %.0f  (min %.0f, max %.0f)\n", l.median, l.low, l.high);
    for (std::size_t i = 0; i < delays.size(); ++i) {
        const Summary r = summarise(ratios[i]);
        std::printf("delay_ms(%4d)     ratio to %4d ms: median %.3f  (quartiles %.3f-%.3f, min %.3f, max %.3f)\n",
                    delays[i], delays[i] - 1, r.median, r.q1, r.q3, r.low, r.high);
    }
    return 0;
}
