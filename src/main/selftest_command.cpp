// Assembles vx420-selftest's machine the way vx420dg-sim and vx420dg assemble theirs, without a
// terminal and without the delay's calibration (the checks wait on the clock): the board is
// simulated or reached through /dev/port, and the counters are measured at a real-time priority
// where the process may. Signals and every error before the first test end in a report that says
// so and a board left with every port an input.
#include "main/selftest_command.h"

#include "main/launch.h"
#include "main/options/option_events.h"
#include "main/options/options.h"
#include "platform/host/messages.h"
#include "platform/host/output_file.h"
#include "platform/host/steady_clock.h"
#include "platform/host/stop_signals.h"
#include "platform/host/trace.h"
#include "platform/ioports/board_lock.h"
#include "platform/ioports/guard.h"
#include "platform/ioports/real_board.h"
#include "platform/pc/pc.h"
#include "platform/pc/speaker.h"
#include "platform/platform.h"
#include "platform/vx420/lines_file.h"
#include "platform/vx420/sim_board.h"
#include "platform/vx420/sim_board_options.h"
#include "selftest/invocation.h"
#include "selftest/report.h"
#include "selftest/selftest.h"

#include <csignal>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>

namespace cli {

namespace {

using platform::host::program_name;
using platform::host::warn;
using selftest::status_no_ports;
using selftest::status_usage;

// The machine the tests run on, whichever back-end answers for the board.
struct Backend {
    std::unique_ptr<platform::vx420::SimBoard> sim_board;
    std::unique_ptr<platform::host::PortTrace> sim_trace;
    platform::ioports::RealBoard real;
    platform::ioports::BoardLock lock;
    platform::PortBus* bus = nullptr;
    selftest::RunsBoard runs_board() const
    {
        return {sim_trace ? sim_trace.get() : real.trace.get(), real.ports.get()};
    }
};

// Why the machine under the tests could not be set up, and the status that ends the invocation.
struct SetupError {
    int status = status_usage;
    std::string message;
    bool told = false; // stderr has it already in other words (the guard's): only the report gets message
};

bool fail(SetupError* err, int status, std::string message)
{
    *err = {status, std::move(message), false};
    return false;
}

// An error before any test: the stderr line, and for a program reading the report, the same in
// the report's own form.
int tell(const SetupError& e, const SelftestOptions& options, const selftest::ReportHeader& header,
         selftest::ReportOutput& report, std::FILE* err)
{
    if (!e.told) warn(err, "%s", e.message.c_str());
    report.write(selftest::setup_error_report(options.format, header, e.message, e.status));
    return e.status;
}

// A reader that went away is a write error to tell, not a signal that ends the program with the
// board driving.
class PipeIgnored {
public:
    PipeIgnored() : previous_(std::signal(SIGPIPE, SIG_IGN)) {}
    ~PipeIgnored() { std::signal(SIGPIPE, previous_); }
    PipeIgnored(const PipeIgnored&) = delete;
    PipeIgnored& operator=(const PipeIgnored&) = delete;

private:
    void (*previous_)(int);
};

// The files the options name are refused before any is opened: a lines file that cannot be
// used, and a log that would go to something other than a file of its own.
bool check_files(const SelftestOptions& options, SetupError* err)
{
    const platform::vx420::SimBoardOptions& board = options.simulator.board;
    const bool lines = options.sim && board.present && board.plug == platform::vx420::Plug::lines_file;
    std::string error;
    if (lines && !platform::vx420::check_lines_path(board.lines_path, &error))
        return fail(err, status_usage, "--lines " + error);
    if (!platform::host::check_log_files({{"--trace", options.trace},
                                          {"--speaker-log", options.simulator.speaker_log},
                                          {"--lines", lines ? board.lines_path : std::string()}},
                                         &error))
        return fail(err, status_usage, error);
    return true;
}

// The simulated board (it takes no lock: its lines file is shared on purpose), its trace and the
// speaker's tone log.
bool open_sim(const SelftestOptions& options, platform::Clock& clock, platform::pc::PcSpeaker& speaker,
              Backend& backend, SetupError* err)
{
    const platform::vx420::SimBoardOptions& board = options.simulator.board;
    if (board.present) backend.sim_board = std::make_unique<platform::vx420::SimBoard>(board, clock);
    backend.bus = backend.sim_board.get();
    std::string error;
    if (!options.trace.empty()) {
        backend.sim_trace =
            platform::host::PortTrace::open(options.trace, backend.sim_board.get(), clock, nullptr, &error);
        if (!backend.sim_trace) return fail(err, status_usage, error);
        backend.bus = backend.sim_trace.get();
    }
    const std::string& tone_log = options.simulator.speaker_log;
    if (!tone_log.empty() && !speaker.open_tone_log(tone_log, &error))
        return fail(err, status_usage, "cannot write speaker log " + quoted_value(tone_log) + ": " + error);
    return true;
}

// This PC's ports behind the interactive program's guard: unknown claims stop the test unless the
// user takes responsibility, and only the chosen block matters, so only its refusal is told. Then
// the board's lock (nothing is opened, let alone touched, while another program holds it) and the
// port device. messages gets the guard's own lines.
bool open_real(const SelftestOptions& options, const platform::ioports::DevPortPaths& paths, platform::Clock& clock,
               Backend& backend, std::FILE* messages, SetupError* err)
{
    platform::ioports::ClaimsGuard guard;
    std::string error;
    const bool proceed = platform::ioports::guard_claims(paths.ioports, options.assume_unclaimed, &guard, &error);
    if (!guard.known) std::fputs(guard.notes.c_str(), messages);
    if (!proceed) {
        warn(messages, "%s", error.c_str());
        *err = {status_no_ports, guard.unknown_reason, true};
        return false;
    }
    if (platform::ioports::BoardLock::take(options.base, program_name(), paths.lock_dir, backend.lock, &error) !=
        platform::ioports::LockResult::taken)
        return fail(err, status_no_ports, error);
    if (!platform::ioports::open_real_ports(paths, guard, options.base, backend.real, &error))
        return fail(err, status_no_ports, error);
    if (!platform::ioports::open_real_trace(options.trace, clock, backend.real, &error))
        return fail(err, status_usage, error);
    backend.bus = backend.real.bus();
    return true;
}

// What is left to tell once the report has ended (what the ports refused, a log that lost
// lines, a report that could not be written), and the status it all ends with.
int tell_the_end(const selftest::Summary& summary, const Backend& backend, platform::pc::PcSpeaker& speaker,
                 const selftest::ReportOutput& report, std::FILE* err)
{
    if (backend.real.ports) {
        const std::string ports_report = backend.real.ports->report();
        if (!ports_report.empty()) std::fputs(ports_report.c_str(), err);
    }
    speaker.finish();
    if (!summary.trace_problem.empty()) warn(err, "%s", summary.trace_problem.c_str());
    const std::string speaker_problem = speaker.log_problem();
    if (!speaker_problem.empty()) warn(err, "%s", speaker_problem.c_str());
    if (report.error != 0) warn(err, "%s", selftest::report_error(report.error).c_str());
    return selftest::invocation_status(summary, report, !speaker_problem.empty());
}

// The report begun, the runs on the simulated PC with the board on its bus (its timer is not
// used), the machine stopped, and the report ended.
int run_on_machine(const SelftestOptions& options, const selftest::ReportHeader& header, const Backend& backend,
                   platform::pc::PcSpeaker& speaker, platform::Clock& clock, selftest::ReportOutput& report,
                   std::FILE* err)
{
    const auto writer = selftest::report_writer(options.format, options.quiet, options.repeat != 1);
    if (!report.write(writer->begin(header))) {
        warn(err, "%s", selftest::report_error(report.error).c_str());
        return status_usage;
    }
    const selftest::RunsBoard board = backend.runs_board();
    std::FILE* progress = ::isatty(::fileno(err)) ? err : nullptr;
    selftest::Summary summary =
        run_selftest_on_board(options, header, *writer, report, backend.bus, board, speaker, clock, progress);
    selftest::end_report(summary, board, *writer, report);
    return tell_the_end(summary, backend, speaker, report, err);
}

} // namespace

selftest::Summary run_selftest_on_board(const selftest::Settings& settings, const selftest::ReportHeader& header,
                                        selftest::ReportWriter& writer, selftest::ReportOutput& report,
                                        platform::PortBus* bus, const selftest::RunsBoard& board,
                                        platform::pc::PcSpeaker& speaker, platform::Clock& clock, std::FILE* progress)
{
    platform::pc::SimulatedPc pc(clock);
    attach_board(pc, bus);
    platform::install(pc_machine(pc, speaker, clock));
    selftest::Summary summary = selftest::run_reported(settings, header, writer, report, board, progress);
    pc.stop();
    platform::install({});
    return summary;
}

int run_selftest_command(int argc, const char* const* argv, const platform::ioports::DevPortPaths& paths,
                         std::FILE* out, std::FILE* err)
{
    const SelftestParse parsed = parse_selftest_options(argc, argv);
    const SelftestOptions& options = parsed.options;
    const selftest::ReportHeader header =
        selftest::invocation_header(options, options.sim ? "simulated" : "real ports");
    selftest::ReportOutput report{out};
    // A bad command line is told in the report's own form too, for a program reading it.
    const auto in_report = [&](const std::string& message) {
        report.write(selftest::setup_error_report(options.format, header, message, status_usage));
    };
    if (const int status = act_on_options(parsed, "vx420-selftest", selftest_usage(), selftest_version_line(),
                                          status_usage, out, err, in_report);
        status >= 0)
        return status;

    const PipeIgnored pipe;
    // A second signal makes the real board safe from the handler and ends the process at once.
    const platform::host::StopSignals signals(platform::host::SecondSignal::ends_now, selftest::make_safe_now);
    platform::host::SteadyClock clock; // the machine's one clock for this invocation
    platform::pc::PcSpeaker speaker(clock);
    Backend backend;
    SetupError setup;
    if (!check_files(options, &setup) || !(options.sim ? open_sim(options, clock, speaker, backend, &setup)
                                                       : open_real(options, paths, clock, backend, err, &setup)))
        return tell(setup, options, header, report, err);
    return run_on_machine(options, header, backend, speaker, clock, report, err);
}

} // namespace cli
