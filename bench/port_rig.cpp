// The port-file rig's cost: one-byte accesses a second to /dev/port served by the rig, against
// the same accesses on the in-process simulated bus and against the ISA bus's ~1 us; and the
// whole vx420-selftest on the rig against the same on --sim. Run as root (the rig mounts);
// medians of N rounds.
#include "harness/pty_terminal.h"
#include "platform/host/steady_clock.h"
#include "platform/pc/pc.h"
#include "platform/vx420/sim_board.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Inside the rig: reads of the 8255's port A through /dev/port, accesses a second.
int inner(int accesses, int rounds)
{
    const int fd = ::open("/dev/port", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        std::perror("/dev/port");
        return 1;
    }
    std::vector<double> rates;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        unsigned char value = 0;
        for (int i = 0; i < accesses; ++i)
            if (::pread(fd, &value, 1, 768) != 1) return 1;
        rates.push_back(accesses / seconds_since(start));
    }
    std::printf("%.0f\n", median(rates));
    return 0;
}

double in_process(int accesses, int rounds)
{
    platform::host::SteadyClock clock;
    platform::vx420::SimBoard board(platform::vx420::SimBoardOptions{}, clock);
    platform::pc::SimulatedPc pc(clock);
    pc.disable();
    pc.attach(board.base(), board.last(), &board);
    std::vector<double> rates;
    volatile unsigned sink = 0;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        for (int i = 0; i < accesses; ++i) sink = sink + pc.in(768);
        rates.push_back(accesses / seconds_since(start));
    }
    return median(rates);
}

double run_ms(const std::string& command)
{
    const auto start = Clock::now();
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    const double ms = seconds_since(start) * 1000;
    if (status == -1) std::abort();
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--inner") == 0)
        return inner(argc > 2 ? std::atoi(argv[2]) : 20000, argc > 3 ? std::atoi(argv[3]) : 5);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int accesses = 20000;
    if (::geteuid() != 0) {
        std::fprintf(stderr, "bench_port_rig: run it as root (the rig mounts in a namespace of its own)\n");
        return 1;
    }
    const std::string rig = testing_support::build_path("vx420-port-rig");
    const std::string self = testing_support::build_path("bench_port_rig");
    const std::string selftest = testing_support::build_path("vx420-selftest");

    FILE* p = ::popen(
        (rig + " -- " + self + " --inner " + std::to_string(accesses) + " " + std::to_string(rounds)).c_str(), "r");
    double through_rig = 0;
    if (!p || std::fscanf(p, "%lf", &through_rig) != 1) {
        std::fprintf(stderr, "bench_port_rig: the rig gave no figure\n");
        return 1;
    }
    ::pclose(p);
    const double here = in_process(accesses * 10, rounds);
    std::printf("port reads a second: through the rig %.0f (%.1f us each), in-process simulated bus %.0f (%.3f us), "
                "ISA bus about 1000000 (1 us); rig/ISA %.1f times slower\n",
                through_rig, 1e6 / through_rig, here, 1e6 / here, 1e6 / through_rig);

    std::vector<double> on_rig, on_sim;
    for (int r = 0; r < rounds; ++r) {
        on_rig.push_back(run_ms(rig + " --loopback -- " + selftest + " --plug loopback"));
        on_sim.push_back(run_ms(selftest + " --sim --loopback --plug loopback"));
    }
    std::printf("vx420-selftest --plug loopback, median of %d: on the rig %.1f ms, on --sim %.1f ms (%.2f times)\n",
                rounds, median(on_rig), median(on_sim), median(on_rig) / median(on_sim));
    return 0;
}
