// A command run in-process, the way its main would run it, with what it wrote to stdout and
// stderr caught in temporary files for the test to compare.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace testing_support {

struct CapturedRun {
    int status = -1;
    std::string out, err;
};

// Calls run with two temporary files standing for stdout and stderr, and returns its status
// and everything it wrote to each.
CapturedRun capture_run(const std::function<int(std::FILE* out, std::FILE* err)>& run);

// Everything written to f so far, from its beginning (f must be seekable, as a tmpfile is).
std::string read_back(std::FILE* f);

} // namespace testing_support
