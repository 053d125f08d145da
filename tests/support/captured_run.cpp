// Temporary files for a command's two output streams, read back whole once it has returned.
#include "support/captured_run.h"

#include <cstdlib>

namespace testing_support {

std::string read_back(std::FILE* f)
{
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    return text;
}

CapturedRun capture_run(const std::function<int(std::FILE* out, std::FILE* err)>& run)
{
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (!out || !err) std::abort(); // no temporary files: nothing a test could check
    CapturedRun r;
    r.status = run(out, err);
    r.out = read_back(out);
    r.err = read_back(err);
    std::fclose(out);
    std::fclose(err);
    return r;
}

} // namespace testing_support
