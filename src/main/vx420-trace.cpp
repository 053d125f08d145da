// vx420-trace: the register trace in words, as waveforms, as a picture, and replayed against
// the simulated board.
#include "main/trace_command.h"
#include "platform/host/standard_output.h"
#include "trace/trace_command.h"

#include <cstdio>

int main(int argc, char** argv)
{
    platform::host::claim_standard_streams();
    const int status = cli::run_trace_command(argc, argv, stdout, stderr);
    return platform::host::close_standard_output(status, trace::status_unreadable);
}
