// A shell command run to its end for a test, with what it printed and its exit status.
#pragma once

#include <string>

namespace testing_support {

struct CommandResult {
    int status = -1;    // the exit status; -1 when it could not run or was killed
    std::string output; // what it wrote to stdout (add 2>&1 to the command for stderr too)
};

CommandResult run_command(const std::string& command);

// path in single quotes for a shell command line (paths with a quote in them are not made).
std::string shell_quoted(const std::string& path);

} // namespace testing_support
