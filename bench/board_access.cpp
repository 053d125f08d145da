// What one register access costs on the simulated VX420, through a lines file, and through the
// register trace: the price the digital I/O screen's polling loop pays per read. On Google
// Benchmark (--benchmark_format=json for its JSON).
#include "platform/host/steady_clock.h"
#include "platform/host/trace.h"
#include "platform/vx420/sim_board.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

using platform::vx420::SimBoard;

// A temporary file that is removed again when the benchmark is done with it.
struct TempFile {
    explicit TempFile(const char* pattern, std::string_view bytes = {})
    {
        std::string name(pattern);
        const int fd = mkstemp(name.data());
        if (fd < 0) return;
        (void)!write(fd, bytes.data(), bytes.size());
        close(fd);
        path = name;
    }
    ~TempFile()
    {
        if (!path.empty()) unlink(path.c_str());
    }
    std::string path;
};

void port_a_read_no_plug(benchmark::State& state)
{
    platform::host::SteadyClock clock;
    platform::vx420::SimBoardOptions options;
    SimBoard board(options, clock);
    for (auto _ : state) benchmark::DoNotOptimize(board.in(options.base));
}
BENCHMARK(port_a_read_no_plug);

void counter_latch_and_two_reads(benchmark::State& state)
{
    platform::host::SteadyClock clock;
    platform::vx420::SimBoardOptions options;
    SimBoard board(options, clock);
    const std::uint16_t control = options.base + 11, counter0 = options.base + 8;
    board.out(control, 0x34);
    board.out(counter0, 0);
    board.out(counter0, 0);
    for (auto _ : state) {
        board.out(control, 0x00);
        benchmark::DoNotOptimize(board.in(counter0));
        benchmark::DoNotOptimize(board.in(counter0));
    }
}
BENCHMARK(counter_latch_and_two_reads);

void port_a_read_lines_file(benchmark::State& state)
{
    const TempFile lines("/tmp/vx420-bench-lines-XXXXXX", "\x12\x34\x56");
    if (lines.path.empty()) return state.SkipWithError("no temporary lines file");
    platform::host::SteadyClock clock;
    platform::vx420::SimBoardOptions options;
    options.plug = platform::vx420::Plug::lines_file;
    options.lines_path = lines.path;
    SimBoard board(options, clock);
    for (auto _ : state) benchmark::DoNotOptimize(board.in(options.base));
}
BENCHMARK(port_a_read_lines_file);

// The trace over a board with no plug: reads of A, B and C in turn (the polling loop, which
// the trace folds), then writes of alternating values (each one a record).
void traced(benchmark::State& state, bool writes)
{
    const TempFile trace_file("/tmp/vx420-bench-trace-XXXXXX");
    if (trace_file.path.empty()) return state.SkipWithError("no temporary trace file");
    platform::host::SteadyClock clock;
    platform::vx420::SimBoardOptions options;
    SimBoard board(options, clock);
    std::string error;
    auto trace = platform::host::PortTrace::open(trace_file.path, &board, clock, nullptr, &error);
    if (!trace) return state.SkipWithError(error.c_str());
    const std::uint16_t a = options.base;
    unsigned k = 0;
    for (auto _ : state) {
        if (writes) trace->out(a, static_cast<std::uint8_t>(k++ & 1));
        else benchmark::DoNotOptimize(trace->in(static_cast<std::uint16_t>(a + (k++ % 3))));
    }
    trace->close();
}
BENCHMARK_CAPTURE(traced, abc_polled_folded, false);
BENCHMARK_CAPTURE(traced, alternating_values, true);

} // namespace

BENCHMARK_MAIN();
