// vx420dg-sim: the diagnostics program in this terminal, on a simulated PC with a simulated
// VX420. The options set up the simulated hardware only; the program itself takes none.
#include "main/launch.h"
#include "main/options/options.h"
#include "platform/host/files.h"
#include "platform/host/messages.h"
#include "platform/host/output_file.h"
#include "platform/host/steady_clock.h"
#include "platform/host/trace.h"
#include "platform/pc/pc.h"
#include "platform/pc/speaker.h"
#include "platform/platform.h"
#include "platform/terminal/terminal.h"
#include "platform/vx420/lines_file.h"
#include "platform/vx420/sim_board.h"
#include "platform/vx420/sim_board_options.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

platform::host::PortTrace* trace = nullptr;
platform::pc::PcSpeaker* speaker = nullptr;
const platform::host::DiskFileSystem* disk_files = nullptr;

void flush_logs()
{
    if (trace) trace->flush();
    if (speaker) speaker->finish();
    if (disk_files) cli::print_notes(disk_files->notes());
    cli::end_on_log_problems(
        {trace ? trace->problem() : std::string(), speaker ? speaker->log_problem() : std::string()});
}

} // namespace

int main(int argc, char** argv)
{
    platform::host::SteadyClock clock; // the machine's one clock, from the program's start
    const cli::SimParse parsed = cli::parse_sim_options(argc, argv);
    const int status = cli::act_on_options(parsed, "vx420dg-sim", cli::sim_usage(), cli::sim_version_line(), 1);
    if (status >= 0) return status;
    const cli::SimOptions& options = parsed.options;

    std::string error;
    if (options.board.present && options.board.plug == platform::vx420::Plug::lines_file &&
        !platform::vx420::check_lines_path(options.board.lines_path, &error)) {
        platform::host::warn(stderr, "--lines %s", error.c_str());
        return 1;
    }
    const bool lines = options.board.present && options.board.plug == platform::vx420::Plug::lines_file;
    if (!platform::host::check_log_files({{"--trace", options.trace},
                                          {"--speaker-log", options.speaker_log},
                                          {"--lines", lines ? options.board.lines_path : std::string()}},
                                         &error)) {
        platform::host::warn(stderr, "%s", error.c_str());
        return 1;
    }
    // Files are created only once a terminal is known to be there.
    if (!platform::terminal::check(&error)) {
        platform::host::warn(stderr, "%s", error.c_str());
        return 1;
    }

    std::unique_ptr<platform::vx420::SimBoard> board;
    if (options.board.present) board = std::make_unique<platform::vx420::SimBoard>(options.board, clock);

    std::unique_ptr<platform::host::PortTrace> board_trace;
    if (!options.trace.empty()) {
        board_trace = platform::host::PortTrace::open(options.trace, board.get(), clock, nullptr, &error);
        if (!board_trace) {
            platform::host::warn(stderr, "%s", error.c_str());
            return 1;
        }
        trace = board_trace.get();
    }

    platform::pc::PcSpeaker pc_speaker(clock);
    if (!options.speaker_log.empty() && !pc_speaker.open_tone_log(options.speaker_log, &error)) {
        platform::host::warn(stderr, "cannot write speaker log %s: %s", options.speaker_log.c_str(), error.c_str());
        return 1;
    }
    speaker = &pc_speaker;

    platform::host::DiskFileSystem files(platform::host::executable_path(argv[0]));
    disk_files = &files;

    return cli::run_on_terminal(flush_logs, pc_speaker, trace, files, clock, nullptr,
                                trace ? static_cast<platform::PortBus*>(trace) : board.get());
}
