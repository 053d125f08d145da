// The whole of vx420-trace behind its main: options, reading the trace, the command, messages
// and the exit status.
#pragma once

#include <cstdio>

namespace trace {

// Exit statuses.
inline constexpr int status_done = 0, status_differ = 1, status_usage = 2, status_unreadable = 3;

// Results go to out (decode, replay, or a "-" output), messages to err.
int run_command(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

} // namespace trace
