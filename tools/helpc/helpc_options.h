// The help compiler's command line, parsed into a plain record before any file is touched.
#pragma once

#include <string>
#include <string_view>

namespace helpc {

struct HelpcOptions {
    // On error, main prints "vx420-helpc: " and message, then the usage, to stderr and exits
    // with status 2; help prints the usage and version the version line, to stdout, status 0.
    enum class Action { compile, check, dump, preview, help, version, error } action = Action::error;
    std::string source; // compile
    std::string output; // compile: -o FILE
    std::string file;   // check, dump, preview
    int topic = 0;      // preview
    bool allow_missing_topics = false;
    std::string message; // error only: one line, no prefix
};

// argv[0] is the program's name and is skipped; "--" ends the options.
HelpcOptions parse_helpc_options(int argc, const char* const* argv);

std::string_view helpc_usage();        // several lines, ending in a newline
std::string_view helpc_version_line(); // "vx420-helpc 1.0.0" and the licence line, each ending in a newline

} // namespace helpc
