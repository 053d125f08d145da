// Assembles the machine the way vx420dg-sim and vx420dg do, without a terminal and without the
// delay's calibration (the checks wait on the clock): the board is simulated or reached through
// /dev/port, and the counters are measured at a real-time priority where the process may.
#include "selftest/command.h"

#include "main/options/options.h"
#include "platform/host/output_file.h"
#include "platform/host/realtime.h"
#include "platform/host/steady_clock.h"
#include "platform/host/trace.h"
#include "platform/ioports/real_board.h"
#include "platform/pc/pc.h"
#include "platform/pc/speaker.h"
#include "platform/platform.h"
#include "platform/vx420/lines_file.h"
#include "platform/vx420/sim_board.h"
#include "selftest/report.h"
#include "selftest/selftest.h"

#include <memory>
#include <string>
#include <unistd.h>

namespace selftest {

namespace {

// Every address a board may be set to, as in the interactive program.
constexpr std::uint16_t board_range_first = 512, board_range_last = 1023;

void print(std::FILE* f, std::string_view text) { std::fwrite(text.data(), 1, text.size(), f); }

void message(std::FILE* err, const std::string& text) { std::fprintf(err, "vx420-selftest: %s\n", text.c_str()); }

// The machine the tests run on, whichever back-end answers for the board.
struct Backend {
    std::unique_ptr<platform::vx420::SimBoard> sim_board;
    std::unique_ptr<platform::host::PortTrace> sim_trace;
    platform::ioports::RealBoard real;
    platform::PortBus* bus = nullptr;
};

} // namespace

int exit_status(const SelftestRun& run)
{
    switch (run.verdict()) {
    case Verdict::pass: return status_pass;
    case Verdict::fail: return status_fail;
    case Verdict::not_measured: return status_not_measured;
    }
    return status_fail;
}

int run_command(int argc, const char* const* argv, const platform::ioports::DevPortPaths& paths, std::FILE* out,
                std::FILE* err)
{
    const cli::SelftestParse parsed = cli::parse_selftest_options(argc, argv);
    switch (parsed.action) {
    case cli::OptionAction::help: print(out, cli::selftest_usage()); return status_pass;
    case cli::OptionAction::version: print(out, cli::selftest_version_line()); return status_pass;
    case cli::OptionAction::error:
        message(err, parsed.message);
        print(err, cli::selftest_usage());
        return status_usage;
    case cli::OptionAction::run: break;
    }
    const cli::SelftestOptions& options = parsed.options;

    platform::host::SteadyClock clock; // the machine's one clock for this run
    Backend backend;
    std::string error;
    platform::pc::PcSpeaker speaker(clock);
    const bool lines = options.sim && options.simulator.board.present &&
                       options.simulator.board.plug == platform::Plug::lines_file;
    if (lines && !platform::vx420::check_lines_path(options.simulator.board.lines_path, error)) {
        message(err, "--lines " + error);
        return status_usage;
    }
    if (const std::string refused = platform::host::refuse_log_files(
            {{"--trace", options.trace}, {"--speaker-log", options.simulator.speaker_log},
             {"--lines", lines ? options.simulator.board.lines_path : std::string()}});
        !refused.empty()) {
        message(err, refused);
        return status_usage;
    }
    if (options.sim) {
        const platform::SimBoardOptions& board = options.simulator.board;
        if (board.present)
            backend.sim_board =
                std::make_unique<platform::vx420::SimBoard>(board, clock);
        backend.bus = backend.sim_board.get();
        if (!options.trace.empty()) {
            backend.sim_trace = platform::host::PortTrace::open(options.trace, backend.sim_board.get(), clock, error);
            if (!backend.sim_trace) {
                message(err, error);
                return status_usage;
            }
            backend.bus = backend.sim_trace.get();
        }
        if (!options.simulator.speaker_log.empty() && !speaker.open_tone_log(options.simulator.speaker_log, error)) {
            message(err, "cannot write speaker log " + cli::quoted_value(options.simulator.speaker_log) + ": " +
                             error);
            return status_usage;
        }
    } else {
        // The same guard as the interactive program's: unknown claims stop the test unless the
        // user takes responsibility; only the chosen block matters, so only its refusal is told.
        const platform::ioports::ClaimsGuard guard =
            platform::ioports::guard_claims(paths.ioports, options.assume_unclaimed, "vx420-selftest");
        if (!guard.known) std::fputs(guard.message.c_str(), err);
        if (!guard.proceed) return status_no_ports;
        switch (platform::ioports::open_real_board(paths, guard, options.trace, options.base, clock, backend.real,
                                                   error)) {
        case platform::ioports::RealBoardError::ports: message(err, error); return status_no_ports;
        case platform::ioports::RealBoardError::trace: message(err, error); return status_usage;
        case platform::ioports::RealBoardError::none: break;
        }
        backend.bus = backend.real.bus();
    }

    // The PC routes the board's block to the board; its timer is not used (no calibration).
    platform::pc::SimulatedPc pc(clock);
    if (backend.bus) pc.attach(board_range_first, board_range_last, backend.bus);
    platform::Machine machine;
    machine.ports = &pc;
    machine.interrupts = &pc;
    machine.speaker = &speaker;
    machine.clock = &clock;
    platform::host::RealtimeScheduling realtime;
    machine.scheduling = &realtime;
    platform::install(machine);

    std::FILE* progress = ::isatty(::fileno(err)) ? err : nullptr;
    SelftestRun run = run_all(options, options.sim ? "simulated" : "real ports", progress);
    pc.stop();
    platform::install({});

    // A device that failed to carry the accesses says nothing about the board: no verdicts then.
    const bool unreachable = backend.real.ports && backend.real.ports->io_error() != 0;
    if (!unreachable) print(out, options.format == cli::ReportFormat::json ? json_report(run) : text_report(run));
    std::fflush(out);
    if (backend.sim_trace) backend.sim_trace->close();
    if (backend.real.trace) backend.real.trace->close();
    if (backend.real.ports) {
        const std::string report = backend.real.ports->report("vx420-selftest");
        if (!report.empty()) print(err, report);
    }
    speaker.finish();
    // A log the user asked for that did not reach its file in full is a set-up problem, as an
    // unwritable one is at the start.
    bool incomplete = false;
    for (const std::string& problem :
         {backend.sim_trace ? backend.sim_trace->problem() : std::string(),
          backend.real.trace ? backend.real.trace->problem() : std::string(), speaker.log_problem()}) {
        if (problem.empty()) continue;
        message(err, problem);
        incomplete = true;
    }
    if (unreachable) return status_no_ports;
    if (incomplete) return status_usage;
    return exit_status(run);
}

} // namespace selftest
