// The command line read, then the trace's command run on the settings it gave.
#include "main/trace_command.h"

#include "main/launch.h"
#include "main/options/trace_options.h"
#include "trace/trace_command.h"

namespace cli {

int run_trace_command(int argc, const char* const* argv, std::FILE* out, std::FILE* err)
{
    const TraceParse parsed = parse_trace_options(argc, argv);
    if (const int status = act_on_options(parsed, "vx420-trace", trace_usage(), trace_version_line(),
                                          trace::status_unreadable, out, err);
        status >= 0)
        return status;
    return trace::run_command(parsed.options, out, err);
}

} // namespace cli
