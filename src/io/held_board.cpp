// Opening, using and closing the board as vx420-io's commands reach it, the way vx420-selftest
// opens its own (without the simulated PC: nothing here needs the timer interrupt).
#include "io/held_board.h"

#include "platform/host/output_file.h"
#include "platform/ioports/guard.h"
#include "platform/vx420/lines_file.h"
#include "platform/vx420/sim_board_options.h"

#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace io {

namespace {

OpenResult open_sim(const IoSettings& settings, bool drives, platform::Clock& clock, HeldBoard& hold, std::string* err)
{
    const platform::vx420::SimBoardOptions& board = settings.board;
    const bool lines = board.present && board.plug == platform::vx420::Plug::lines_file;
    // Only set drives lines: a run without one reads the lines file and may have it read-only.
    const auto use = drives ? platform::vx420::LinesUse::read_write : platform::vx420::LinesUse::read_only;
    std::string error;
    if (lines && !platform::vx420::check_lines_path(board.lines_path, use, &error)) {
        *err = "--lines " + error;
        return OpenResult::bad_setting;
    }
    if (!platform::host::check_log_files(
            {{"--trace", settings.trace}, {"--lines", lines ? board.lines_path : std::string()}}, err))
        return OpenResult::bad_setting;
    if (board.present) hold.sim_board = std::make_unique<platform::vx420::SimBoard>(board, clock);
    hold.bus = hold.sim_board ? static_cast<platform::PortBus*>(hold.sim_board.get()) : &hold.empty;
    if (!settings.trace.empty()) {
        hold.sim_trace = platform::host::PortTrace::open(settings.trace, hold.sim_board.get(), clock, nullptr, err);
        if (!hold.sim_trace) return OpenResult::bad_setting;
        hold.bus = hold.sim_trace.get();
    }
    return OpenResult::opened;
}

// The guard vx420-selftest applies, the board lock, then the port device.
OpenResult open_real(const IoSettings& settings, const platform::ioports::DevPortPaths& paths,
                     const std::string& program, platform::Clock& clock, HeldBoard& hold, std::string* err)
{
    if (!platform::host::check_log_files({{"--trace", settings.trace}}, err)) return OpenResult::bad_setting;
    platform::ioports::ClaimsGuard guard;
    const bool proceed = platform::ioports::guard_claims(paths.ioports, settings.assume_unclaimed, &guard, err);
    if (!guard.known) hold.guard_notes = guard.notes;
    if (!proceed) return OpenResult::refused;
    switch (platform::ioports::BoardLock::take(settings.base, program, paths.lock_dir, hold.lock, err)) {
    case platform::ioports::LockResult::taken: break;
    case platform::ioports::LockResult::in_use: return OpenResult::in_use;
    case platform::ioports::LockResult::failed: return OpenResult::refused;
    }
    if (!platform::ioports::open_real_ports(paths, guard, settings.base, hold.real, err)) return OpenResult::refused;
    if (!platform::ioports::open_real_trace(settings.trace, clock, hold.real, err)) return OpenResult::bad_setting;
    hold.bus = hold.real.bus();
    const platform::ioports::LockFolder& folder = hold.lock.folder();
    hold.state_file = {folder.fd(), folder.path(), state_path_for(platform::ioports::lock_file_name(settings.base))};
    LoadedState loaded = load_state(hold.state_file);
    hold.state = loaded.state;
    hold.state_problem = loaded.problem;
    // The directions are known from a state file there is and can be trusted.
    hold.directions_known = loaded.problem.empty() &&
                            ::faccessat(folder.fd(), hold.state_file.name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0;
    return OpenResult::opened;
}

} // namespace

OpenResult open_board(const IoSettings& settings, const platform::ioports::DevPortPaths& paths,
                      const std::string& program, bool drives, platform::Clock& clock, HeldBoard& hold,
                      std::string* err)
{
    hold.base = settings.base;
    hold.program = program;
    return settings.sim ? open_sim(settings, drives, clock, hold, err)
                        : open_real(settings, paths, program, clock, hold, err);
}

bool set_on_board(HeldBoard& hold, const IoCommand& command, bool through_plug, SetResult& result, std::string* warning,
                  std::string* err)
{
    // Pending while the 8255 is written, so that a program killed meanwhile leaves no state that
    // anyone trusts; the board is not touched when that cannot be marked.
    const bool keeps_state = hold.state_file.folder_fd >= 0;
    if (keeps_state && !mark_state_pending(hold.state_file, err)) {
        *err += "; the board is left as it was";
        return false;
    }
    Board board = hold.board();
    result = set_lines(board, command, through_plug);
    if (result.mode_changed) hold.directions_known = true;
    // Settled only when the accesses reached the board; after a failed one it stays pending.
    const bool reached = !hold.real.ports || hold.real.ports->io_error() == 0;
    if (keeps_state && reached) save_state(hold.state_file, hold.state, warning);
    return true;
}

bool mark_pending_for_selftest(HeldBoard& hold, std::string* err)
{
    if (hold.state_file.folder_fd < 0 || mark_state_pending(hold.state_file, err)) return true;
    *err += "; the board is left as it was";
    return false;
}

void selftest_left_inputs(HeldBoard& hold, std::string* warning)
{
    hold.state = PpiState{}; // mode word 0x9B, which clears the latches
    hold.directions_known = true;
    const bool reached = !hold.real.ports || hold.real.ports->io_error() == 0;
    if (hold.state_file.folder_fd >= 0 && reached) save_state(hold.state_file, hold.state, warning);
}

BoardInfo held_board_info(const HeldBoard& hold, const std::vector<IoLine>& lines)
{
    BoardInfo info;
    info.base = hold.base;
    info.simulated = hold.state_file.folder_fd < 0;
    std::optional<PpiState> state;
    if (hold.sim_board) {
        // The mode word a group's outputs give, and their latches as driven.
        const platform::vx420::Drive drive = hold.sim_board->drive();
        Directions dirs{};
        dirs[0] = drive.mask[0] ? Direction::out : Direction::in;
        dirs[1] = drive.mask[1] ? Direction::out : Direction::in;
        dirs[2] = (drive.mask[2] & 0x0F) ? Direction::out : Direction::in;
        dirs[3] = (drive.mask[2] & 0xF0) ? Direction::out : Direction::in;
        state = PpiState{mode_word(dirs), drive.value};
        info.source = "board";
    } else if (!info.simulated) {
        info.state_path = hold.state_file.path();
        info.lock_path = hold.lock.path();
        info.pid = static_cast<long>(::getpid());
        info.program = hold.program;
        if (hold.directions_known) {
            state = hold.state;
            info.source = "state file";
        }
    }
    info.lines = line_info(lines, state);
    return info;
}

CloseReport close_board(HeldBoard& hold)
{
    CloseReport report;
    if (hold.sim_trace) hold.sim_trace->close();
    if (hold.real.trace) hold.real.trace->close();
    if (hold.real.ports) report.ports_report = hold.real.ports->report();
    for (platform::host::PortTrace* trace : {hold.sim_trace.get(), hold.real.trace.get()})
        if (trace && !trace->problem().empty()) report.trace_problems.push_back(trace->problem());
    return report;
}

} // namespace io
