// vx420-io: the board's lines and counters from a shell script.
#include "main/io_command.h"

#include <cstdio>

int main(int argc, char** argv) { return cli::run_io_command(argc, argv, {}, stdout, stderr); }
