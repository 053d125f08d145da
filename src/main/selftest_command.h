// The whole of vx420-selftest behind its main: the options, the machine under the tests
// (simulated or this PC's real ports) assembled as the other programs assemble theirs, the runs
// with their report, and the exit status.
#pragma once

#include "platform/ioports/dev_port.h"

#include <cstdio>

namespace cli {

// paths: where the real ports and the kernel's claims are (stand-ins in tests). The report goes
// to out, messages and progress to err (progress only when err is a terminal).
int run_selftest_command(int argc, const char* const* argv, const platform::ioports::DevPortPaths& paths,
                         std::FILE* out, std::FILE* err);

} // namespace cli
