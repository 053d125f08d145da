// vx420-io: the board's lines and counters from a shell script.
#include "io/command.h"
#include "main/io_command.h"
#include "platform/host/standard_output.h"

#include <cstdio>

int main(int argc, char** argv)
{
    platform::host::claim_standard_streams();
    const int status = cli::run_io_command(argc, argv, {}, stdout, stderr);
    return platform::host::close_standard_output(status, io::status_usage);
}
