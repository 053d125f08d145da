// Prints what one register access costs on the simulated VX420, through a lines file, and
// through the register trace: the price the digital I/O screen's polling loop pays per read.
#include "platform/host/steady_clock.h"
#include "platform/host/trace.h"
#include "platform/vx420/sim_board.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

volatile unsigned sink = 0;
void use(unsigned v) { sink = sink + v; }

// Median of runs of n calls, in nanoseconds per call.
double median_ns(int n, const std::function<void()>& op)
{
    std::vector<double> runs;
    for (int r = 0; r < 9; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) op();
        const auto end = std::chrono::steady_clock::now();
        runs.push_back(std::chrono::duration<double, std::nano>(end - start).count() / n);
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

} // namespace

int main()
{
    using platform::vx420::SimBoard;
    platform::host::SteadyClock clock;
    platform::SimBoardOptions options;
    SimBoard board(options, clock);
    const std::uint16_t a = options.base, control = options.base + 11, counter0 = options.base + 8;

    std::printf("board: port A read, no plug      %8.1f ns\n", median_ns(1'000'000, [&] { use(board.in(a)); }));
    board.out(control, 0x34);
    board.out(counter0, 0);
    board.out(counter0, 0);
    std::printf("board: counter latch + 2 reads   %8.1f ns\n", median_ns(1'000'000, [&] {
                    board.out(control, 0x00);
                    use(board.in(counter0));
                    use(board.in(counter0));
                }));

    char lines_name[] = "/tmp/vx420-bench-lines-XXXXXX";
    const int fd = mkstemp(lines_name);
    if (fd < 0) return 1;
    (void)!write(fd, "\x12\x34\x56", 3);
    close(fd);
    platform::SimBoardOptions with_file = options;
    with_file.plug = platform::Plug::lines_file;
    with_file.lines_path = lines_name;
    SimBoard file_board(with_file, clock);
    std::printf("board: port A read, lines file   %8.1f ns\n", median_ns(200'000, [&] { use(file_board.in(a)); }));
    unlink(lines_name);

    char trace_name[] = "/tmp/vx420-bench-trace-XXXXXX";
    const int tfd = mkstemp(trace_name);
    if (tfd < 0) return 1;
    close(tfd);
    std::string error;
    auto trace = platform::host::PortTrace::open(trace_name, &board, clock, error);
    if (!trace) return 1;
    int k = 0;
    std::printf("trace: A, B, C polled, folded    %8.1f ns\n",
                median_ns(1'000'000, [&] { use(trace->in(static_cast<std::uint16_t>(a + (k++ % 3)))); }));
    std::printf("trace: alternating values        %8.1f ns\n", median_ns(200'000, [&] {
                    trace->out(a, static_cast<std::uint8_t>(k++ & 1));
                }));
    trace->close();
    unlink(trace_name);
    return 0;
}
