// The whole of vx420-selftest behind its main: options, the machine under the tests (simulated
// or this PC's real ports), the runs, the report and the exit status.
#pragma once

#include "platform/ioports/dev_port.h"

#include <cstdio>

namespace selftest {

// Exit statuses. Not measured: no fault found, but a counter had no clean window in all its
// attempts (the machine kept taking the CPU away), so its verdict is not known.
inline constexpr int status_pass = 0, status_fail = 1, status_usage = 2, status_no_ports = 3,
                     status_not_measured = 4;

struct Summary;
struct SelftestRun;
int exit_status(const Summary& summary); // by the verdict: pass, fail or not measured
int exit_status(const SelftestRun& run);

// paths: where the real ports and the kernel's claims are (stand-ins in tests). The report goes
// to out, messages and progress to err (progress only when err is a terminal).
int run_command(int argc, const char* const* argv, const platform::ioports::DevPortPaths& paths, std::FILE* out,
                std::FILE* err);

} // namespace selftest
