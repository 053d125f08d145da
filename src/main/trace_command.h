// vx420-trace from its command line: what its main runs.
#pragma once

#include <cstdio>

namespace cli {

// Parses argv, acts on --help, --version and a bad command line, then runs the command on the
// trace; the exit status. Results go to out, messages to err.
int run_trace_command(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

} // namespace cli
