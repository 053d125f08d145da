// The runs of one invocation with their report, on whichever machine the command installed. Each
// run's report goes out as the run ends; a report that cannot be written and a lost trace end in
// a report that says so (where it can) and a board left with every port an input.
#include "selftest/invocation.h"

#include "platform/host/stop_signals.h"
#include "platform/host/trace.h"
#include "platform/ioports/dev_port.h"
#include "platform/platform.h"
#include "platform/version.h"
#include "selftest/counters_test.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <unistd.h>
#include <utility>

namespace selftest {

namespace {

// What a second signal's handler needs to make the real board safe, set while the runs run.
struct SafeState {
    platform::ioports::DevPortBus* ports = nullptr;
    std::uint16_t base = 0;
    bool ppi = false, counters = false;
};
SafeState safe_state;

std::string host_name()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "unknown";
    std::string text(name);
    for (char& c : text)
        if (c < ' ' || c > '~') c = '?';
    return text;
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

bool ReportOutput::write(std::string_view text)
{
    if (error != 0) return false;
    errno = 0;
    if ((!text.empty() && std::fwrite(text.data(), 1, text.size(), file) != text.size()) || std::fflush(file) != 0 ||
        std::ferror(file)) {
        error = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

std::string report_error(int error)
{
    return std::string("cannot write the report: ") +
           (error == EBADF ? "standard output is not open for writing" : std::strerror(error));
}

ReportHeader invocation_header(const Settings& settings, std::string backend)
{
    ReportHeader h;
    h.version = VX420_VERSION;
    h.base = settings.base;
    h.backend = std::move(backend);
    h.label = settings.label;
    h.host = host_name();
    h.started_unix_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    h.trace = settings.trace;
    h.trace_failed_and_last = !settings.trace.empty() && settings.repeat != 1;
    return h;
}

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

Summary run_reported(const Settings& settings, const ReportHeader& header, ReportWriter& writer, ReportOutput& output,
                     const RunsBoard& board, std::FILE* progress)
{
    safe_state = {board.real_ports, settings.base, settings.loopback && settings.plug_loopback, settings.counters};
    const std::int64_t started = clock_ns();
    platform::host::PortTrace* trace = board.trace;
    const bool trace_keeps_some = trace && header.trace_failed_and_last;
    bool held_run_passed = false;
    RunHooks hooks;
    hooks.stop = [] { return platform::host::stop_signal().load(); };
    hooks.starting = [&](int) {
        if (!trace_keeps_some) return;
        if (held_run_passed) trace->drop_held();
        trace->hold();
    };
    hooks.finished = [&](const RunResult& r) {
        // A device that failed to carry the accesses says nothing about the board: no verdicts
        // from then on, and the runs end.
        if (board.real_ports && board.real_ports->io_error() != 0) return false;
        if (trace_keeps_some && !r.passed()) trace->keep_held();
        held_run_passed = r.passed();
        return output.write(writer.run(r));
    };
    Summary summary = run_tests(settings, hooks, progress);
    make_board_safe(settings);
    // One that came while the board was made safe came after the last run too.
    if (summary.signal == 0 && (summary.signal = platform::host::stop_signal().load()) != 0)
        summary.signal_after_last_run = true;
    safe_state = {};
    // The report's whole duration is the invocation's; each run's is its own.
    summary.duration_ms = static_cast<double>(clock_ns() - started) / 1e6;
    return summary;
}

void end_report(Summary& summary, const RunsBoard& board, ReportWriter& writer, ReportOutput& output)
{
    if (board.trace) board.trace->close();
    summary.trace_problem = board.trace ? board.trace->problem() : std::string();
    if (board.real_ports && board.real_ports->io_error() != 0)
        summary.error = std::string("the I/O ports cannot be reached: ") + std::strerror(board.real_ports->io_error());
    output.write(writer.end(summary));
}

int invocation_status(const Summary& summary, const ReportOutput& output, bool log_lost)
{
    if (output.error != 0) return status_usage;
    if (!summary.error.empty()) return status_no_ports;
    if (summary.signal != 0) return 128 + summary.signal;
    if (summary.verdict() == Verdict::fail) return status_fail;
    // A log the user asked for that did not reach its file in full is a set-up problem, as an
    // unwritable one is at the start.
    if (!summary.trace_problem.empty() || log_lost) return status_usage;
    return exit_status(summary);
}

} // namespace selftest
