// vx420-selftest: the board test without a screen, for scripts and production lines.
#include "main/selftest_command.h"

#include "platform/host/standard_output.h"

#include <cstdio>

// Closed standard descriptors get /dev/null before any file is opened, so that no file (the
// trace) takes their number; a report written to a closed stdout fails and says so.
int main(int argc, char** argv)
{
    platform::host::claim_standard_streams();
    return cli::run_selftest_command(argc, argv, {}, stdout, stderr);
}
