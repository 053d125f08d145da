// vx420-io's run once its command line is read: the board (simulated, or this PC's real ports
// behind the guard and the board lock), the commands in order, signals and the exit status.
#pragma once

#include "io/settings.h"
#include "platform/ioports/dev_port.h"
#include "platform/platform.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace io {

// Exit statuses. status_no_ports also when --require-board finds no board answering.
inline constexpr int status_done = 0, status_mismatch = 1, status_usage = 2, status_no_ports = 3;

// Where the real ports, the kernel's claims and the lock folder are (stand-ins in tests), and
// the machine's clock (null: the host's steady clock, counting from the run's start).
struct IoEnvironment {
    platform::ioports::DevPortPaths paths;
    platform::Clock* clock = nullptr;
    // The wall clock in ns since 1970, for watch's start time (null: the host's).
    std::function<std::int64_t()> wall_ns;
};

// Runs settings' commands in order. Results go to out, messages (and watch's text summary) to
// err, named by the program name the caller set. SIGINT, SIGTERM and SIGHUP end the run after
// the command under way, which ends watch at once; commands left undone give 128 + the signal's
// number.
int run_command(const IoSettings& settings, const IoEnvironment& env, std::FILE* out, std::FILE* err);

} // namespace io
