// The whole of vx420-selftest behind its main: the options, the machine under the tests
// (simulated or this PC's real ports) assembled as the other programs assemble theirs, the runs
// with their report, and the exit status.
#pragma once

#include "platform/ioports/dev_port.h"
#include "platform/pc/speaker.h"
#include "platform/platform.h"
#include "selftest/invocation.h"
#include "selftest/report.h"
#include "selftest/settings.h"

#include <cstdio>

namespace cli {

// paths: where the real ports and the kernel's claims are (stand-ins in tests). The report goes
// to out, messages and progress to err (progress only when err is a terminal).
int run_selftest_command(int argc, const char* const* argv, const platform::ioports::DevPortPaths& paths,
                         std::FILE* out, std::FILE* err);

// The runs and their report on a board already opened and reached through bus (null: no board),
// with the trace and real ports board names: the simulated PC with the board on its bus
// installed as the machine (its timer unused), the runs reported through writer as each ends,
// the board left safe and the machine stopped. The caller begins and ends the report.
selftest::Summary run_selftest_on_board(const selftest::Settings& settings, const selftest::ReportHeader& header,
                                        selftest::ReportWriter& writer, selftest::ReportOutput& report,
                                        platform::PortBus* bus, const selftest::RunsBoard& board,
                                        platform::pc::PcSpeaker& speaker, platform::Clock& clock, std::FILE* progress);

} // namespace cli
