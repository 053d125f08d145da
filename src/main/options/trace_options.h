// vx420-trace's command line: "vx420-trace COMMAND TRACE [options]", parsed into the trace's
// settings.
#pragma once

#include "main/options/options.h"
#include "trace/settings.h"

#include <string_view>

namespace cli {

using TraceParse = Parsed<trace::TraceSettings>;

// After --sim every option of vx420dg-sim but --speaker-log and --trace.
TraceParse parse_trace_options(int argc, const char* const* argv);
std::string_view trace_usage();
std::string_view trace_version_line(); // "vx420-trace 1.0.0" and the licence line

} // namespace cli
