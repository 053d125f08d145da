// vx420-selftest: the board test without a screen, for scripts and production lines.
#include "selftest/command.h"

#include <cstdio>

int main(int argc, char** argv) { return selftest::run_command(argc, argv, {}, stdout, stderr); }
