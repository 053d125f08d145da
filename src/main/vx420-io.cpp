// vx420-io: the board's lines and counters from a shell script.
#include "io/command.h"

#include <cstdio>

int main(int argc, char** argv) { return io::run_command(argc, argv, {}, stdout, stderr); }
