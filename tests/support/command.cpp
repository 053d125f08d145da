// Shell commands for tests through popen.
#include "support/command.h"

#include <cstdio>
#include <sys/wait.h>

namespace testing_support {

CommandResult run_command(const std::string& command)
{
    CommandResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    const int raw = ::pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

std::string shell_quoted(const std::string& path) { return "'" + path + "'"; }

} // namespace testing_support
