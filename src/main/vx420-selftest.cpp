// vx420-selftest: the board test without a screen, for scripts and production lines.
#include "main/selftest_command.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Closed standard descriptors get /dev/null before any file is opened, so that no file (the
// trace) takes their number. Standard output gets it read-only: a report written to a closed
// stdout fails and says so instead of vanishing.
void claim_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null = ::open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    claim_standard_descriptors();
    return cli::run_selftest_command(argc, argv, {}, stdout, stderr);
}
