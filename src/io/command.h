// The whole of vx420-io behind its main: options, the board (simulated, or this PC's real ports
// behind the guard and the board lock), the commands in order, signals and the exit status.
#pragma once

#include "platform/ioports/board_lock.h"
#include "platform/ioports/dev_port.h"
#include "platform/platform.h"

#include <cstdio>
#include <string>
#include <vector>

namespace io {

// Exit statuses.
inline constexpr int status_done = 0, status_mismatch = 1, status_usage = 2, status_no_ports = 3;

// Where the real ports, the kernel's claims and the lock files are (stand-ins in tests), and
// the machine's clock (null: the host's steady clock, counting from the run's start).
struct IoEnvironment {
    platform::ioports::DevPortPaths paths;
    std::vector<std::string> lock_dirs = platform::ioports::default_lock_dirs;
    platform::Clock* clock = nullptr;
};

// Results go to out, messages (and watch's text summary) to err. SIGINT, SIGTERM and SIGHUP
// end the run after the command under way, which ends watch at once; commands left undone
// give 128 + the signal's number.
int run_command(int argc, const char* const* argv, const IoEnvironment& env, std::FILE* out, std::FILE* err);

} // namespace io
