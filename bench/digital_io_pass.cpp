// What one pass of the digital I/O screen's live loop costs on the simulated PC and board, all
// three ports input and no display: each batch of passes is one showing of the screen, left
// with Esc once the batch is done. On Google Benchmark (--benchmark_format=json for JSON); the
// same loop beside the terminal display is bench_digital_io_loop.
#include "board/digital_io_screen.h"
#include "board/registers.h"
#include "platform/vx420/sim_board.h"
#include "steady_machine.h"
#include "ui/colours.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

constexpr benchmark::IterationCount passes_per_showing = 10'000;

// No key until the batch's passes are done; then Esc. The loop asks once a pass, and its wait
// between passes ends at once: what is measured is the pass itself.
class PassKeyboard : public platform::Keyboard {
public:
    int get_key() override { return 27; }
    bool key_ready() override { return ++polls > passes; }
    bool wait_key(std::int64_t) override { return false; }
    benchmark::IterationCount passes = 0;
    benchmark::IterationCount polls = 0;
};

void digital_io_pass(benchmark::State& state)
{
    PassKeyboard keys;
    bench::SteadyMachine machine(&keys);
    platform::vx420::SimBoardOptions options;
    platform::vx420::SimBoard board(options, machine.clock);
    machine.pc.attach(board.base(), board.last(), &board);
    init_display();
    base_address = board.base();
    set_port_addresses();
    port_modes = {PortMode::INPUT, PortMode::INPUT, PortMode::INPUT};
    benchmark::IterationCount total = 0;
    while (state.KeepRunningBatch(passes_per_showing)) {
        keys.polls = 0;
        keys.passes = passes_per_showing;
        digital_io();
        total += keys.polls - 1;
    }
    state.counters["passes"] = static_cast<double>(total);
}
BENCHMARK(digital_io_pass);

} // namespace

BENCHMARK_MAIN();
