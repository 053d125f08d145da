// vx420-trace's run once its command line is read: reading the trace, the command, messages and
// the exit status.
#pragma once

#include "trace/settings.h"

#include <cstdio>

namespace trace {

// Exit statuses.
inline constexpr int status_done = 0, status_differ = 1, status_usage = 2, status_unreadable = 3;

// Results go to out (decode, replay, or a "-" output), messages to err, named by the program
// name the caller set.
int run_command(const TraceSettings& settings, std::FILE* out, std::FILE* err);

} // namespace trace
