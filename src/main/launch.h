// What the executables' mains do alike around the machine they assemble: act on the parsed
// options before anything else, build the one machine of the simulated PC (vx420-selftest's
// as it stands, the terminal programs' with the terminal's keyboard, display and way out), and
// start the terminal. Included by src/main only, so the system never sees a backend.
#pragma once

#include "app/startup.h"
#include "main/options/options.h"
#include "platform/host/messages.h"
#include "platform/host/realtime.h"
#include "platform/host/standard_output.h"
#include "platform/host/trace.h"
#include "platform/pc/pc.h"
#include "platform/pc/speaker.h"
#include "platform/platform.h"
#include "platform/terminal/terminal.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace cli {

// Every address a board may be set to: the trace sees what the program sends to any of them, and
// nothing else is ever passed to /dev/port.
inline constexpr std::uint16_t board_range_first = 512, board_range_last = 1023;

// The first step of every command: names the program for every message after it (warn, die),
// then acts on the parsed options. On help the usage goes to out, on version the version lines,
// both with status 0, or output_status and "<program>: write error: ..." when they did not reach
// out (a reader gone away is such an error too, not SIGPIPE); on error "<program>: <message>"
// and the usage go to err, with status 2, and also_told, when given, gets the message between
// the two (the selftest puts it in its report there). -1 to go on and run the program; otherwise
// the exit status the command returns at once.
template <class Parse>
int act_on_options(const Parse& parsed, std::string_view program, std::string_view usage, std::string_view version,
                   int output_status, std::FILE* out = stdout, std::FILE* err = stderr,
                   const std::function<void(const std::string&)>& also_told = {})
{
    platform::host::set_program_name(program);
    const auto show = [&](std::string_view text) {
        void (*const pipe)(int) = std::signal(SIGPIPE, SIG_IGN);
        std::fwrite(text.data(), 1, text.size(), out);
        const bool reached = platform::host::output_complete(out, err);
        std::signal(SIGPIPE, pipe);
        return reached ? 0 : output_status;
    };
    switch (parsed.action) {
    case cli::OptionAction::help: return show(usage);
    case cli::OptionAction::version: return show(version);
    case cli::OptionAction::error:
        platform::host::warn(err, "%s", parsed.message.c_str());
        if (also_told) also_told(parsed.message);
        std::fwrite(usage.data(), 1, usage.size(), err);
        return 2;
    case cli::OptionAction::run: break;
    }
    return -1;
}

// For the exit hook, once the terminal is given back: each non-empty problem (a log file that
// did not get all its lines) goes to stderr as "<program>: <problem>", and then the process
// ends with status 1 instead of the one it was leaving with.
inline void end_on_log_problems(std::initializer_list<std::string> problems)
{
    bool any = false;
    for (const std::string& problem : problems) {
        if (problem.empty()) continue;
        platform::host::warn(stderr, "%s", problem.c_str());
        any = true;
    }
    if (!any) return;
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(1);
}

// For the exit hook: each note ("passed over ./VX420DG.F1 ...") to stderr as "<program>: <note>".
inline void print_notes(const std::vector<std::string>& notes)
{
    for (const std::string& note : notes) platform::host::warn(stderr, "%s", note.c_str());
}

// The machine every program runs on: the simulated PC's bus (with the board attached to it) and
// interrupts, its speaker, the one clock, and real-time scheduling for the counter checks. No
// keyboard, display or files: the terminal programs add theirs.
inline platform::Machine pc_machine(platform::pc::SimulatedPc& pc, platform::Speaker& speaker, platform::Clock& clock)
{
    static platform::host::RealtimeScheduling realtime; // for the counter checks' few milliseconds
    platform::Machine machine;
    machine.ports = &pc;
    machine.interrupts = &pc;
    machine.speaker = &speaker;
    machine.clock = &clock;
    machine.scheduling = &realtime;
    return machine;
}

// board (null: none) on the PC's bus at every address a board may be set to.
inline void attach_board(platform::pc::SimulatedPc& pc, platform::PortBus* board)
{
    if (board) pc.attach(board_range_first, board_range_last, board);
}

// The terminal programs' machine: the PC's, with the terminal's keyboard, display and way out,
// the program's files and the guards of the real board (null on the simulated one).
inline void install_terminal_machine(platform::pc::SimulatedPc& pc, platform::Speaker& speaker,
                                     platform::FileSystem& files, platform::Clock& clock,
                                     platform::PortGuard* port_guard, platform::BoardGuard* board_guard)
{
    platform::Machine machine = pc_machine(pc, speaker, clock);
    machine.port_guard = port_guard;
    machine.board_guard = board_guard;
    machine.keyboard = &platform::terminal::keyboard();
    machine.files = &files;
    machine.process = &platform::terminal::process();
    machine.display_adapter = platform::terminal::display_adapter();
    platform::install(machine);
}

// The last steps of the terminal mains: the terminal started (if it cannot be, "<program>:
// <reason>" and status 1), exit_hook called as the program ends, the bell rung by the terminal
// where there is no console speaker, the trace flushed now and then; port_guard (real ports only,
// else null) tells the board check which blocks the host refuses; then the simulated PC, built on
// this thread (the one IRQ0 interrupts), gets board (the trace in front of it, when there is one)
// on its bus, and the program runs on it.
// board_guard, when not null, keeps other programs off the board from the accepted address on.
inline int run_on_terminal(void (*exit_hook)(), platform::pc::PcSpeaker& speaker, platform::host::PortTrace* trace,
                           platform::FileSystem& files, platform::Clock& clock, platform::PortGuard* port_guard,
                           platform::PortBus* board, platform::BoardGuard* board_guard = nullptr)
{
    std::string error;
    if (!platform::terminal::start({}, &error)) {
        platform::host::warn(stderr, "%s", error.c_str());
        return 1;
    }
    platform::terminal::add_exit_hook(exit_hook);
    // A way out while the counters are measured (a signal) puts the measuring thread back first.
    platform::terminal::add_exit_hook(&platform::host::leave_realtime_now);
    if (!speaker.use_console()) speaker.set_bell(platform::terminal::ring_bell);
    if (trace) trace->start_periodic_flush();

    platform::pc::SimulatedPc pc(clock);
    attach_board(pc, board);
    install_terminal_machine(pc, speaker, files, clock, port_guard, board_guard);
    run_program();
}

} // namespace cli
