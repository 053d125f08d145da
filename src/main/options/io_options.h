// vx420-io's command line: where the board is, how results are written, and the commands to
// run on it (get, set, watch, counter), each with its own options, parsed into io's settings.
#pragma once

#include "io/settings.h"
#include "main/options/options.h"

#include <string_view>

namespace cli {

using IoParse = Parsed<io::IoSettings>;

IoParse parse_io_options(int argc, const char* const* argv);
std::string_view io_usage();
std::string_view io_version_line(); // "vx420-io 1.0.0\n"

} // namespace cli
