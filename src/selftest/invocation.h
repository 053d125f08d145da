// One invocation of the selftest on a machine already running: the report written piece by piece
// as the runs end, the board left as the tests found it, and the exit status of it all.
#pragma once

#include "selftest/report.h"
#include "selftest/selftest.h"
#include "selftest/settings.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace platform::host {
class PortTrace;
}
namespace platform::ioports {
class DevPortBus;
}

namespace selftest {

// Exit statuses. Not measured: no fault found, but a counter had no clean window in all its
// attempts (the machine kept taking the CPU away), so its verdict is not known.
inline constexpr int status_pass = 0, status_fail = 1, status_usage = 2, status_no_ports = 3, status_not_measured = 4;

int exit_status(const Summary& summary); // by the verdict: pass, fail or not measured
int exit_status(const SelftestRun& run);

// The report's stream: every piece flushed as it is written, the first failure kept.
struct ReportOutput {
    std::FILE* file;
    int error = 0; // errno of the first write that failed; 0 while every one succeeded
    bool write(std::string_view text);
};

// "cannot write the report: ..." for the error a ReportOutput kept.
std::string report_error(int error);

// The header of a report that starts now, on this host; backend: "simulated" or "real ports".
ReportHeader invocation_header(const Settings& settings, std::string backend);

// What the runs reach besides the installed machine, as the command opened it; each may be null.
struct RunsBoard {
    platform::host::PortTrace* trace = nullptr;          // the register trace
    platform::ioports::DevPortBus* real_ports = nullptr; // this PC's ports, when the board is real
};

// The runs the settings ask for, on the installed machine, each written through writer to output
// as it ends, until the settings' limits, a stop signal or a report that cannot be written end
// them; the board is left safe after. Of several runs a trace keeps the failed ones and the last.
// Meanwhile a second stop signal's handler (make_safe_now) makes the real board safe at once.
Summary run_reported(const Settings& settings, const ReportHeader& header, ReportWriter& writer, ReportOutput& output,
                     const RunsBoard& board, std::FILE* progress);

// For the handler of a second stop signal: while run_reported runs, the real board left as
// make_board_safe leaves it, written straight to the port device; nothing otherwise.
// Async-signal-safe.
void make_safe_now();

// Once the machine is stopped: the trace closed, what it lost and what the ports could not
// carry put in the summary, and the report's end written.
void end_report(Summary& summary, const RunsBoard& board, ReportWriter& writer, ReportOutput& output);

// The status an invocation ends with once its report is written; log_lost: a log the user asked
// for besides the trace (the speaker's) did not reach its file in full.
int invocation_status(const Summary& summary, const ReportOutput& output, bool log_lost);

} // namespace selftest
