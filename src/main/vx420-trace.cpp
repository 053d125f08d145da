// vx420-trace: the register trace in words, as waveforms, as a picture, and replayed against
// the simulated board.
#include "main/trace_command.h"

#include <cstdio>

int main(int argc, char** argv) { return cli::run_trace_command(argc, argv, stdout, stderr); }
