// The timer test's measuring part (the loads, checks and chained retry, without the screen's
// two-second phases) against the simulated board on the host's steady clock, after one real
// calibration: how many runs of 1,000 give OK on all three counters, and the counts read.
#include "board/registers.h"
#include "board/timer_screen.h"
#include "platform/host/realtime.h"
#include "platform/vx420/sim_board.h"
#include "steady_machine.h"
#include "timing/timing.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// Passes every access on to the board and keeps each count read after a latch command.
class CountTap : public platform::PortBus {
public:
    explicit CountTap(platform::vx420::SimBoard& board) : board_(board) {}
    std::uint8_t in(std::uint16_t port) override
    {
        const std::uint8_t v = board_.in(port);
        if (bytes_left_ > 0 && port >= board_.base() + 8 && port <= board_.base() + 10) {
            if (bytes_left_-- == 2) low_ = v;
            else counts.push_back(static_cast<std::uint16_t>(low_ | v << 8));
        }
        return v;
    }
    void out(std::uint16_t port, std::uint8_t value) override
    {
        // A check reads its counter just after the load as well: only the latch at the window's
        // end gives the count judged.
        if (port == board_.base() + 11 && (value & 0x30) != 0) at_start_ = true;
        if (port == board_.base() + 11 && (value & 0x30) == 0 && !std::exchange(at_start_, false)) bytes_left_ = 2;
        board_.out(port, value);
    }
    std::vector<std::uint16_t> counts; // every check's count, in order

private:
    platform::vx420::SimBoard& board_;
    int bytes_left_ = 0;
    bool at_start_ = false;
    std::uint8_t low_ = 0;
};

} // namespace

// bench_counter_checks [runs] [chained] [realtime]: realtime measures at SCHED_FIFO where allowed
int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    platform::vx420::SimBoardOptions options;
    bool realtime = false;
    for (int i = 2; i < argc; ++i) {
        options.chained = options.chained || std::string(argv[i]) == "chained";
        realtime = realtime || std::string(argv[i]) == "realtime";
    }

    bench::SteadyMachine machine;
    platform::host::RealtimeScheduling scheduling;
    bool allowed = false; // whether this process may run real-time at all
    if (realtime) {
        scheduling.enter_realtime();
        allowed = platform::host::running_realtime();
        scheduling.leave_realtime();
        platform::Machine m = platform::installed();
        m.scheduling = &scheduling;
        platform::install(m);
    }
    platform::vx420::SimBoard board(options, machine.clock);
    CountTap tap(board);
    machine.pc.attach(board.base(), board.last(), &tap);
    calibrate_delay();
    base_address = board.base();
    set_port_addresses();

    int all_ok = 0, measured_again = 0, busy = 0, most_attempts = 0;
    std::array<int, 3> failed{}, not_measured{};
    for (int run = 0; run < runs; ++run) {
        const CounterMeasurement m = measure_counters(screen_check_window);
        const std::array<CheckResult, 3> r = m.results;
        for (const auto* set : {&m.direct, &m.chained})
            for (const CounterCheckReading& c : *set) {
                measured_again += c.attempts > 1;
                busy += c.ran && c.result == CheckResult::busy;
                most_attempts = std::max(most_attempts, c.attempts);
            }
        if (r == std::array<CheckResult, 3>{CheckResult::pass, CheckResult::pass, CheckResult::pass}) ++all_ok;
        for (std::size_t i = 0; i < 3; ++i) {
            failed[i] += r[i] == CheckResult::fail ? 1 : 0;
            not_measured[i] += r[i] == CheckResult::busy ? 1 : 0;
        }
    }
    std::sort(tap.counts.begin(), tap.counts.end());
    std::printf("%s board, %d runs: OK on all three in %d; ??? for counter 0: %d, 1: %d, 2: %d; busy for counter 0: "
                "%d, 1: %d, 2: %d\n",
                options.chained ? "chained" : "default", runs, all_ok, failed[0], failed[1], failed[2], not_measured[0],
                not_measured[1], not_measured[2]);
    std::printf("%s: checks measured again %d (most attempts %d), checks without a clean window %d\n",
                allowed ? "real-time" : "normal priority", measured_again, most_attempts, busy);
    if (!options.chained && !tap.counts.empty())
        std::printf("counts read (direct, window 8000-20000): min %u, median %u, max %u\n", tap.counts.front(),
                    tap.counts[tap.counts.size() / 2], tap.counts.back());
    return 0;
}
