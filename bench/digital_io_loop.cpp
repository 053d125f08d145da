// How fast the digital I/O screen's live loop runs on the simulated PC and board with all three
// ports input: passes per second without a display, and (where a terminal display exists) with
// it drawing into a pseudo-terminal, with the bytes it writes there while the lines stay still
// and while one input line toggles on every pass. Medians of several one-second runs.
#include "board/digital_io.h"
#include "board/registers.h"
#include "platform/pc/pc.h"
#include "platform/vx420/board.h"
#include "support/test_machine.h"
#include "ui/colours.h"
#include "ui/status_line.h"
#include "ui/windows.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// No key is pressed until the run's time is up; then Esc. The clock is looked at only every
// 1024 polls, so the keyboard costs the loop next to nothing.
class TimedKeyboard : public platform::Keyboard {
public:
    explicit TimedKeyboard(Clock::duration length) : length_(length) {}
    void start()
    {
        polls = 0;
        end_ = Clock::now() + length_;
    }
    int get_key() override { return 27; }
    bool key_ready() override
    {
        ++polls;
        return (polls & 1023) == 0 && Clock::now() >= end_;
    }
    std::uint64_t polls = 0;

private:
    Clock::duration length_;
    Clock::time_point end_{};
};

// Between the PC and the board: flips line 0 of port A on every read of port A when asked to.
class TogglingLines : public platform::PortBus {
public:
    explicit TogglingLines(platform::PortBus& board) : board_(board) {}
    std::uint8_t in(std::uint16_t port) override
    {
        std::uint8_t v = board_.in(port);
        if (toggle && port == base_address) v = static_cast<std::uint8_t>(v ^ (flip_ ^= 1));
        return v;
    }
    void out(std::uint16_t port, std::uint8_t value) override { board_.out(port, value); }
    bool toggle = false;

private:
    platform::PortBus& board_;
    std::uint8_t flip_ = 0;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One run of the screen until the keyboard's time is up: passes per second.
double passes_per_second(TimedKeyboard& keys)
{
    keys.start();
    const auto start = Clock::now();
    digital_io();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return static_cast<double>(keys.polls) / seconds;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    platform::pc::SimulatedPc pc;
    platform::SimBoardOptions options;
    platform::vx420::Vx420Board board(options, nullptr);
    TogglingLines lines(board);
    pc.attach(board.base(), board.last(), &lines);

    TimedKeyboard keys(std::chrono::seconds(1));
    testing_support::RecordingSpeaker speaker;
    testing_support::ThrowingProcess process;
    platform::Machine machine;
    machine.keyboard = &keys;
    machine.ports = &pc;
    machine.interrupts = &pc;
    machine.speaker = &speaker;
    machine.process = &process;
    platform::install(machine);

    init_display();
    base_address = board.base();
    set_port_addresses();
    port_modes = {INPUT, INPUT, INPUT};

    for (bool toggle : {false, true}) {
        lines.toggle = toggle;
        std::vector<double> rates;
        for (int run = 0; run < runs; ++run) rates.push_back(passes_per_second(keys));
        std::printf("no display, %-22s passes/s median %.0f (min %.0f, max %.0f, %d runs of 1 s)\n",
                    toggle ? "line A0 toggling:" : "lines static:", median(rates),
                    *std::min_element(rates.begin(), rates.end()), *std::max_element(rates.begin(), rates.end()),
                    runs);
    }
    return 0;
}
