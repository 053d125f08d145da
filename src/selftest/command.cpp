// Assembles the machine the way vx420dg-sim and vx420dg do, without a terminal and without the
// delay's calibration (the checks wait on the clock): the board is simulated or reached through
// /dev/port, and the counters are measured at a real-time priority where the process may.
// Each run's report goes out as the run ends; signals, a report that cannot be written and a
// lost trace all end in a report that says so and a board left with every port an input.
#include "selftest/command.h"

#include "main/options/options.h"
#include "platform/host/output_file.h"
#include "platform/host/realtime.h"
#include "platform/host/steady_clock.h"
#include "platform/host/stop_signals.h"
#include "platform/host/trace.h"
#include "platform/ioports/board_lock.h"
#include "platform/ioports/real_board.h"
#include "platform/pc/pc.h"
#include "platform/pc/speaker.h"
#include "platform/platform.h"
#include "platform/vx420/lines_file.h"
#include "platform/vx420/sim_board.h"
#include "selftest/report.h"
#include "selftest/selftest.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace selftest {

namespace {

// Every address a board may be set to, as in the interactive program.
constexpr std::uint16_t board_range_first = 512, board_range_last = 1023;

void print(std::FILE* f, std::string_view text) { std::fwrite(text.data(), 1, text.size(), f); }

void message(std::FILE* err, const std::string& text) { std::fprintf(err, "vx420-selftest: %s\n", text.c_str()); }

std::string report_error(int error)
{
    return std::string("cannot write the report: ") +
           (error == EBADF ? "standard output is not open for writing" : std::strerror(error));
}

// The report's stream: every piece flushed as it is written, the first failure kept.
struct Output {
    std::FILE* file;
    int error = 0;
    bool write(std::string_view text)
    {
        if (error != 0) return false;
        errno = 0;
        if ((!text.empty() && std::fwrite(text.data(), 1, text.size(), file) != text.size()) ||
            std::fflush(file) != 0 || std::ferror(file)) {
            error = errno != 0 ? errno : EIO;
            return false;
        }
        return true;
    }
};

// The machine the tests run on, whichever back-end answers for the board.
struct Backend {
    std::unique_ptr<platform::vx420::SimBoard> sim_board;
    std::unique_ptr<platform::host::PortTrace> sim_trace;
    platform::ioports::RealBoard real;
    platform::ioports::BoardLock lock;
    platform::PortBus* bus = nullptr;
    platform::host::PortTrace* trace() const { return sim_trace ? sim_trace.get() : real.trace.get(); }
};

// What a second signal's handler needs to make the real board safe, set before the runs start.
struct SafeState {
    platform::ioports::DevPortBus* ports = nullptr;
    std::uint16_t base = 0;
    bool ppi = false, counters = false;
};
SafeState safe_state;

void make_safe_now()
{
    const SafeState& s = safe_state;
    if (!s.ports) return;
    if (s.ppi) s.ports->out_now(static_cast<std::uint16_t>(s.base + 3), 0x9B);
    if (!s.counters) return;
    for (unsigned counter = 0; counter < 3; ++counter) {
        // Each counter a rate generator with count 0, as the counters test leaves them.
        s.ports->out_now(static_cast<std::uint16_t>(s.base + 11), static_cast<std::uint8_t>(counter * 64 + 0x34));
        s.ports->out_now(static_cast<std::uint16_t>(s.base + 8 + counter), 0);
        s.ports->out_now(static_cast<std::uint16_t>(s.base + 8 + counter), 0);
    }
}

// From the options on until run_command returns: the stop signals caught, and a reader that went
// away a write error to tell, not a signal that ends the program with the board driving.
struct SignalScope {
    SignalScope()
    {
        previous_pipe = std::signal(SIGPIPE, SIG_IGN);
        platform::host::catch_stop_signals(make_safe_now);
    }
    ~SignalScope()
    {
        safe_state = {};
        platform::host::release_stop_signals();
        std::signal(SIGPIPE, previous_pipe);
    }
    SignalScope(const SignalScope&) = delete;
    SignalScope& operator=(const SignalScope&) = delete;
    void (*previous_pipe)(int);
};

std::string host_name()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "unknown";
    std::string text(name);
    for (char& c : text)
        if (c < ' ' || c > '~') c = '?';
    return text;
}

ReportHeader make_header(const cli::SelftestOptions& options)
{
    ReportHeader h;
    std::string_view version = cli::selftest_version_line(); // "vx420-selftest 1.0.0\n" and more lines
    version = version.substr(0, version.find('\n'));
    version.remove_prefix(std::min(version.find(' ') + 1, version.size()));
    h.version = std::string(version);
    h.base = options.base;
    h.backend = options.sim ? "simulated" : "real ports";
    h.label = options.label;
    h.host = host_name();
    h.started_unix_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    h.trace = options.trace;
    h.trace_failed_and_last = !options.trace.empty() && options.repeat != 1;
    return h;
}

} // namespace

int exit_status(const Summary& summary)
{
    switch (summary.verdict()) {
    case Verdict::pass: return status_pass;
    case Verdict::fail: return status_fail;
    case Verdict::not_measured: return status_not_measured;
    }
    return status_fail;
}

int exit_status(const SelftestRun& run) { return exit_status(run.summary); }

int run_command(int argc, const char* const* argv, const platform::ioports::DevPortPaths& paths, std::FILE* out,
                std::FILE* err)
{
    const cli::SelftestParse parsed = cli::parse_selftest_options(argc, argv);
    const cli::SelftestOptions& options = parsed.options;
    const ReportHeader header = make_header(options);
    Output report{out};
    // An error before any test: the stderr line, and for a program reading the report, the same
    // in the report's own form.
    auto setup_failure = [&](const std::string& text, int status) {
        message(err, text);
        report.write(setup_error_report(options.format, header, text, status));
        return status;
    };
    switch (parsed.action) {
    case cli::OptionAction::help: print(out, cli::selftest_usage()); return status_pass;
    case cli::OptionAction::version: print(out, cli::selftest_version_line()); return status_pass;
    case cli::OptionAction::error:
        setup_failure(parsed.message, status_usage);
        print(err, cli::selftest_usage());
        return status_usage;
    case cli::OptionAction::run: break;
    }

    const SignalScope signals;
    platform::host::SteadyClock clock; // the machine's one clock for this run
    Backend backend;
    std::string error;
    platform::pc::PcSpeaker speaker(clock);
    const bool lines = options.sim && options.simulator.board.present &&
                       options.simulator.board.plug == platform::Plug::lines_file;
    if (lines && !platform::vx420::check_lines_path(options.simulator.board.lines_path, error))
        return setup_failure("--lines " + error, status_usage);
    if (const std::string refused = platform::host::refuse_log_files(
            {{"--trace", options.trace}, {"--speaker-log", options.simulator.speaker_log},
             {"--lines", lines ? options.simulator.board.lines_path : std::string()}});
        !refused.empty())
        return setup_failure(refused, status_usage);
    if (options.sim) {
        // The simulated board takes no lock: its lines file is shared on purpose.
        const platform::SimBoardOptions& board = options.simulator.board;
        if (board.present) backend.sim_board = std::make_unique<platform::vx420::SimBoard>(board, clock);
        backend.bus = backend.sim_board.get();
        if (!options.trace.empty()) {
            backend.sim_trace = platform::host::PortTrace::open(options.trace, backend.sim_board.get(), clock, error);
            if (!backend.sim_trace) return setup_failure(error, status_usage);
            backend.bus = backend.sim_trace.get();
        }
        if (!options.simulator.speaker_log.empty() && !speaker.open_tone_log(options.simulator.speaker_log, error))
            return setup_failure("cannot write speaker log " + cli::quoted_value(options.simulator.speaker_log) +
                                     ": " + error,
                                 status_usage);
    } else {
        // The same guard as the interactive program's: unknown claims stop the test unless the
        // user takes responsibility; only the chosen block matters, so only its refusal is told.
        const platform::ioports::ClaimsGuard guard =
            platform::ioports::guard_claims(paths.ioports, options.assume_unclaimed, "vx420-selftest");
        if (!guard.known) std::fputs(guard.message.c_str(), err);
        if (!guard.proceed) {
            report.write(setup_error_report(options.format, header, guard.unknown_reason, status_no_ports));
            return status_no_ports;
        }
        // One program per board: nothing is opened, let alone touched, while another holds it.
        if (platform::ioports::BoardLock::take(options.base, "vx420-selftest", paths.lock_dirs, backend.lock, error) !=
            platform::ioports::LockResult::taken)
            return setup_failure(error, status_no_ports);
        switch (platform::ioports::open_real_board(paths, guard, options.trace, options.base, clock, backend.real,
                                                   error)) {
        case platform::ioports::RealBoardError::ports: return setup_failure(error, status_no_ports);
        case platform::ioports::RealBoardError::trace: return setup_failure(error, status_usage);
        case platform::ioports::RealBoardError::none: break;
        }
        backend.bus = backend.real.bus();
    }
    const auto writer = report_writer(options.format, options.quiet, options.repeat != 1);
    if (!report.write(writer->begin(header))) {
        message(err, report_error(report.error));
        return status_usage;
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

    safe_state = {backend.real.ports.get(), options.base, options.loopback && options.plug_loopback, options.counters};

    std::FILE* progress = ::isatty(::fileno(err)) ? err : nullptr;
    const std::int64_t started = clock.now_ns();

    platform::host::PortTrace* trace = backend.trace();
    const bool trace_keeps_some = trace && header.trace_failed_and_last;
    bool held_run_passed = false;
    auto unreachable = [&] { return backend.real.ports && backend.real.ports->io_error() != 0; };
    RunHooks hooks;
    hooks.stop = [] { return platform::host::stop_signal(); };
    hooks.starting = [&](int) {
        if (!trace_keeps_some) return;
        if (held_run_passed) trace->drop_held();
        trace->hold();
    };
    hooks.finished = [&](const RunResult& r) {
        // A device that failed to carry the accesses says nothing about the board: no verdicts
        // from then on, and the runs end.
        if (unreachable()) return false;
        if (trace_keeps_some && !r.passed()) trace->keep_held();
        held_run_passed = r.passed();
        return report.write(writer->run(r));
    };
    Summary summary = run_tests(options, hooks, progress);
    make_board_safe(options);
    // The report's whole duration is the invocation's; each run's is its own.
    summary.duration_ms = static_cast<double>(clock.now_ns() - started) / 1e6;
    pc.stop();
    platform::install({});
    if (trace) trace->close();
    summary.trace_problem = trace ? trace->problem() : std::string();
    if (unreachable())
        summary.error = std::string("the I/O ports cannot be reached: ") +
                        std::strerror(backend.real.ports->io_error());

    report.write(writer->end(summary));
    if (backend.real.ports) {
        const std::string ports_report = backend.real.ports->report("vx420-selftest");
        if (!ports_report.empty()) print(err, ports_report);
    }
    speaker.finish();
    if (!summary.trace_problem.empty()) message(err, summary.trace_problem);
    const std::string speaker_problem = speaker.log_problem();
    if (!speaker_problem.empty()) message(err, speaker_problem);
    if (report.error != 0) {
        message(err, report_error(report.error));
        return status_usage;
    }
    if (!summary.error.empty()) return status_no_ports;
    if (summary.signal != 0) return 128 + summary.signal;
    if (summary.verdict() == Verdict::fail) return status_fail;
    // A log the user asked for that did not reach its file in full is a set-up problem, as an
    // unwritable one is at the start.
    if (!summary.trace_problem.empty() || !speaker_problem.empty()) return status_usage;
    return exit_status(summary);
}

} // namespace selftest
