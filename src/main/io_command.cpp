// The command line read, then the board's commands run on the settings it gave.
#include "main/io_command.h"

#include "main/launch.h"
#include "main/options/io_options.h"
#include "platform/host/messages.h"

#include <cstdio>

namespace cli {

int run_io_command(int argc, const char* const* argv, const io::IoEnvironment& env, std::FILE* out, std::FILE* err)
{
    const IoParse parsed = parse_io_options(argc, argv);
    // A usage error is one line and where to look, as the GPIO tools do; not the whole usage.
    if (parsed.action == OptionAction::error) {
        platform::host::set_program_name("vx420-io");
        platform::host::warn(err, "%s", parsed.message.c_str());
        std::fputs("Try 'vx420-io --help'.\n", err);
        return io::status_usage;
    }
    if (const int status =
            act_on_options(parsed, "vx420-io", io_usage(), io_version_line(), io::status_usage, out, err);
        status >= 0)
        return status;
    return io::run_command(parsed.options, env, out, err);
}

} // namespace cli
