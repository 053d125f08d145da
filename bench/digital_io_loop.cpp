// How fast the digital I/O screen's live loop runs on the simulated PC and board with all three
// ports input: passes per second without a display, and (where a terminal display exists) with
// it drawing into a pseudo-terminal, with the bytes it writes there while the lines stay still
// and while one input line toggles on every pass. Medians of several one-second runs.
#include "board/digital_io_screen.h"
#include "board/registers.h"
#include "platform/host/steady_clock.h"
#include "platform/pc/pc.h"
#include "platform/terminal/terminal.h"
#include "platform/vx420/sim_board.h"
#include "support/test_machine.h"
#include "ui/colours.h"
#include "ui/status_line.h"
#include "ui/windows.h"

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// No key is pressed until the run's time is up; then Esc. The clock is looked at only every
// 1024 polls, so the keyboard costs the loop next to nothing. Its wait between passes ends at
// once, so the loop runs pass after pass: what is measured is what a pass costs.
// With a display, the measured part of a run starts at a mark after the first frames are out.
class TimedKeyboard : public platform::Keyboard {
public:
    explicit TimedKeyboard(Clock::duration length) : length_(length) {}
    void start(Clock::duration mark = {})
    {
        polls = 0;
        polls_at_mark = 0;
        const auto now = Clock::now();
        mark_ = now + mark;
        marked_ = mark == Clock::duration{};
        end_ = now + mark + length_;
    }
    int get_key() override { return 27; }
    bool wait_key(std::int64_t) override { return false; }
    bool key_ready() override
    {
        ++polls;
        if ((polls & 1023) != 0) return false;
        const auto now = Clock::now();
        if (!marked_ && now >= mark_) {
            marked_ = true;
            polls_at_mark = polls;
            if (on_mark) on_mark();
        }
        return now >= end_;
    }
    std::uint64_t polls = 0;
    std::uint64_t polls_at_mark = 0;
    std::function<void()> on_mark;

private:
    Clock::duration length_;
    Clock::time_point mark_{}, end_{};
    bool marked_ = true;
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

// The parent's view of one measured stretch: what the child reports through a pipe.
struct Report {
    int kind; // 1: mark (measuring starts), 2: end of a run, 3: all done
    int toggle;
    double passes_per_second;
};

// The simulated PC and board with all ports input, installed as the machine.
struct BenchMachine {
    platform::host::SteadyClock clock;
    platform::pc::SimulatedPc pc{clock};
    platform::vx420::SimBoardOptions options;
    platform::vx420::SimBoard board{options, clock};
    TogglingLines lines{board};
    TimedKeyboard keys{std::chrono::seconds(1)};
    testing_support::RecordingSpeaker speaker;
    testing_support::ThrowingProcess process;

    explicit BenchMachine(platform::Process* exit_path = nullptr)
    {
        pc.attach(board.base(), board.last(), &lines);
        platform::Machine machine;
        machine.keyboard = &keys;
        machine.ports = &pc;
        machine.interrupts = &pc;
        machine.speaker = &speaker;
        machine.process = exit_path ? exit_path : &process;
        machine.clock = &clock;
        platform::install(machine);
        init_display();
        base_address = board.base();
        set_port_addresses();
        port_modes = {PortMode::INPUT, PortMode::INPUT, PortMode::INPUT};
    }
};

// One run of the screen until the keyboard's time is up: passes per second.
double passes_per_second(TimedKeyboard& keys)
{
    keys.start();
    const auto start = Clock::now();
    digital_io();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return static_cast<double>(keys.polls) / seconds;
}

void report(int fd, const Report& r)
{
    if (write(fd, &r, sizeof r) != static_cast<ssize_t>(sizeof r)) std::_Exit(3);
}

// In the pseudo-terminal: the terminal display draws the screen while the loop runs.
[[noreturn]] void display_child(int report_fd, int runs)
{
    std::string error;
    if (!platform::terminal::start({}, &error)) {
        std::fprintf(stderr, "terminal: %s\n", error.c_str());
        std::_Exit(2);
    }
    {
        BenchMachine m(&platform::terminal::process());
        for (int toggle : {0, 1}) {
            m.lines.toggle = toggle != 0;
            for (int run = 0; run < runs; ++run) {
                m.keys.on_mark = [&] { report(report_fd, {1, toggle, 0}); };
                m.keys.start(std::chrono::milliseconds(300));
                digital_io();
                // The measured stretch runs from the mark to the end: one second of polls.
                report(report_fd, {2, toggle, static_cast<double>(m.keys.polls - m.keys.polls_at_mark)});
            }
        }
    }
    report(report_fd, {3, 0, 0});
    platform::terminal::process().exit(0);
    std::_Exit(0);
}

struct DisplayFigures {
    std::vector<double> passes[2];
    std::vector<double> bytes_per_second[2];
};

// Drains the pty and attributes the bytes the display wrote to each measured stretch.
bool run_display(int runs, DisplayFigures& figures)
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return false;
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return false;
    if (pid == 0) {
        close(pipe_fds[0]);
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        unsetenv("LC_ALL");
        display_child(pipe_fds[1], runs);
    }
    close(pipe_fds[1]);

    std::uint64_t bytes = 0, bytes_at_mark = 0;
    Clock::time_point mark_time{};
    bool done = false, pipe_open = true;
    char buffer[65536];
    while (!done) {
        pollfd fds[2] = {{master, POLLIN, 0}, {pipe_fds[0], POLLIN, 0}};
        if (poll(fds, pipe_open ? 2 : 1, 1000) < 0) break;
        if (fds[0].revents & POLLIN) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) bytes += static_cast<std::uint64_t>(n);
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            break;
        }
        if (pipe_open && (fds[1].revents & (POLLIN | POLLHUP))) {
            Report r{};
            if (read(pipe_fds[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) {
                pipe_open = false;
                continue;
            }
            // Take what the display has already written before reading the mark's count.
            while (true) {
                pollfd p{master, POLLIN, 0};
                if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
                const ssize_t n = read(master, buffer, sizeof buffer);
                if (n <= 0) break;
                bytes += static_cast<std::uint64_t>(n);
            }
            if (r.kind == 1) {
                bytes_at_mark = bytes;
                mark_time = Clock::now();
            } else if (r.kind == 2) {
                const double seconds = std::chrono::duration<double>(Clock::now() - mark_time).count();
                figures.passes[r.toggle].push_back(r.passes_per_second);
                figures.bytes_per_second[r.toggle].push_back(static_cast<double>(bytes - bytes_at_mark) / seconds);
            } else {
                done = true;
            }
        }
    }
    // Keep draining until the child has restored the terminal and gone.
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) break;
        if (read(master, buffer, sizeof buffer) <= 0) break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    close(pipe_fds[0]);
    return done && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void print_figures(const char* what, const std::vector<double>& v, const char* unit, int runs)
{
    std::printf("%-48s %s median %.0f (min %.0f, max %.0f, %d runs)\n", what, unit, median(v),
                *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()), runs);
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    std::vector<double> plain[2];
    {
        BenchMachine m;
        for (int toggle : {0, 1}) {
            m.lines.toggle = toggle != 0;
            for (int run = 0; run < runs; ++run) plain[toggle].push_back(passes_per_second(m.keys));
        }
    }
    print_figures("no display, lines static:", plain[0], "passes/s", runs);
    print_figures("no display, line A0 toggling every pass:", plain[1], "passes/s", runs);

    DisplayFigures shown;
    if (!run_display(runs, shown)) {
        std::printf("terminal display: could not be measured\n");
        return 1;
    }
    print_figures("terminal display, lines static:", shown.passes[0], "passes/s", runs);
    print_figures("terminal display, line A0 toggling every pass:", shown.passes[1], "passes/s", runs);
    print_figures("terminal display, lines static:", shown.bytes_per_second[0], "tty bytes/s", runs);
    print_figures("terminal display, line A0 toggling every pass:", shown.bytes_per_second[1], "tty bytes/s", runs);
    std::printf("%-48s %.1f bytes per frame at 60 frames/s\n",
                "terminal display, line A0 toggling:", median(shown.bytes_per_second[1]) / 60.0);
    std::printf("display with/without, lines static: %.1f %%\n", 100.0 * median(shown.passes[0]) / median(plain[0]));
    return 0;
}
