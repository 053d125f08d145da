// vx420-io from its command line: what its main runs, and what the tests run in-process.
#pragma once

#include "io/command.h"

#include <cstdio>

namespace cli {

// Parses argv, acts on --help, --version and a bad command line, then runs the commands; the
// exit status. Results go to out, messages to err.
int run_io_command(int argc, const char* const* argv, const io::IoEnvironment& env, std::FILE* out, std::FILE* err);

} // namespace cli
