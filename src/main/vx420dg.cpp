// vx420dg: the diagnostics program in this terminal, on this PC's real I/O ports for the
// board, with the simulated PC's timer and speaker (the PC's own belong to the Linux kernel).
#include "main/launch.h"
#include "main/options/options.h"
#include "platform/host/files.h"
#include "platform/host/messages.h"
#include "platform/host/output_file.h"
#include "platform/host/steady_clock.h"
#include "platform/host/trace.h"
#include "platform/ioports/board_lock.h"
#include "platform/ioports/dev_port.h"
#include "platform/ioports/guard.h"
#include "platform/ioports/real_board.h"
#include "platform/pc/pc.h"
#include "platform/pc/speaker.h"
#include "platform/terminal/terminal.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace {

platform::host::PortTrace* trace = nullptr;
platform::pc::PcSpeaker* speaker = nullptr;
const platform::host::DiskFileSystem* disk_files = nullptr;
platform::ioports::DevPortBus* real_ports = nullptr;
const platform::ioports::LockingBoardGuard* lock_guard = nullptr;

void finish()
{
    if (trace) trace->flush();
    if (speaker) speaker->finish();
    if (disk_files) cli::print_notes(disk_files->notes());
    if (real_ports) {
        const std::string report = real_ports->report();
        if (!report.empty()) std::fputs(report.c_str(), stderr);
    }
    // The error screen has room for a line of it only.
    if (lock_guard && !lock_guard->failure().empty()) platform::host::warn(stderr, "%s", lock_guard->failure().c_str());
    cli::end_on_log_problems({trace ? trace->problem() : std::string()});
}

} // namespace

int main(int argc, char** argv)
{
    platform::host::SteadyClock clock; // the machine's one clock, from the program's start
    const cli::RealParse parsed = cli::parse_real_options(argc, argv);
    const int status = cli::act_on_options(parsed, "vx420dg", cli::real_usage(), cli::real_version_line(), 1);
    if (status >= 0) return status;

    const platform::ioports::DevPortPaths paths;
    // Nothing reaches a port unless the drivers' claims are known or the user takes them on.
    platform::ioports::ClaimsGuard guard;
    std::string error;
    const bool proceed =
        platform::ioports::guard_claims(paths.ioports, parsed.options.assume_unclaimed, &guard, &error);
    std::fputs(guard.notes.c_str(), stderr);
    if (!proceed) {
        platform::host::warn(stderr, "%s", error.c_str());
        return 1;
    }

    if (!platform::host::check_log_files({{"--trace", parsed.options.trace}}, &error)) {
        platform::host::warn(stderr, "%s", error.c_str());
        return 1;
    }
    // Files are created only once a terminal is known to be there.
    if (!platform::terminal::check(&error)) {
        platform::host::warn(stderr, "%s", error.c_str());
        return 1;
    }
    platform::ioports::RealBoard board;
    if (!platform::ioports::open_real_ports(paths, guard, std::nullopt, board, &error) ||
        !platform::ioports::open_real_trace(parsed.options.trace, clock, board, &error)) {
        platform::host::warn(stderr, "%s", error.c_str());
        return 1;
    }
    real_ports = board.ports.get();
    trace = board.trace.get();

    platform::pc::PcSpeaker pc_speaker(clock);
    speaker = &pc_speaker;
    platform::host::DiskFileSystem files(platform::host::executable_path(argv[0]));
    disk_files = &files;
    // Lives as long as the process: the lock goes with it, however the program ends.
    static platform::ioports::LockingBoardGuard board_guard("vx420dg", paths.lock_dir);
    lock_guard = &board_guard;

    return cli::run_on_terminal(finish, pc_speaker, trace, files, clock, board.ports.get(), board.bus(), &board_guard);
}
