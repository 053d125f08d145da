// Assembles vx420-io's board the way vx420-selftest does (without the simulated PC: nothing here
// needs the timer interrupt) and runs the commands on it in order.
#include "io/command.h"

#include "io/info.h"
#include "io/line_names.h"
#include "io/operations.h"
#include "io/output.h"
#include "io/ppi_state.h"
#include "io/settings.h"
#include "io/watch.h"
#include "platform/host/messages.h"
#include "platform/host/output_file.h"
#include "platform/host/signal_name.h"
#include "platform/host/steady_clock.h"
#include "platform/host/stop_signals.h"
#include "platform/host/trace.h"
#include "platform/ioports/guard.h"
#include "platform/ioports/real_board.h"
#include "platform/vx420/lines_file.h"
#include "platform/vx420/sim_board.h"
#include "platform/vx420/sim_board_options.h"
#include "selftest/no_board.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace io {

namespace {

void print(std::FILE* f, std::string_view text) { std::fwrite(text.data(), 1, text.size(), f); }

// "vx420-io: <text>", through the one way every program speaks to its user.
void message(std::FILE* err, const std::string& text) { platform::host::warn(err, "%s", text.c_str()); }

const char* verb_of(const IoCommand& c)
{
    switch (c.kind) {
    case IoCommand::Kind::get: return "get";
    case IoCommand::Kind::set: return "set";
    case IoCommand::Kind::watch: return "watch";
    case IoCommand::Kind::info: return "info";
    default: return "counter";
    }
}

// The board behind whichever back-end answers for it.
struct Backend {
    std::unique_ptr<platform::vx420::SimBoard> sim_board;
    std::unique_ptr<platform::host::PortTrace> sim_trace;
    platform::ioports::RealBoard real;
    platform::ioports::BoardLock lock;
    StateFile state_file; // real ports only: what vx420-io last wrote to the 8255
    platform::PortBus* bus = nullptr;
};

// A bus where nothing answers, for --sim --no-board: every read gives 0xFF.
struct EmptyBus final : platform::PortBus {
    std::uint8_t in(std::uint16_t) override { return 0xFF; }
    void out(std::uint16_t, std::uint8_t) override {}
};

// Sets up the simulated board; a status other than status_done on failure.
int open_sim(const IoSettings& options, platform::Clock& clock, Backend& backend, EmptyBus& empty, std::FILE* err)
{
    const platform::vx420::SimBoardOptions& board = options.board;
    std::string error;
    const bool lines = board.present && board.plug == platform::vx420::Plug::lines_file;
    // Only set drives lines: a run without one reads the lines file and may have it read-only.
    const bool drives = std::any_of(options.commands.begin(), options.commands.end(),
                                    [](const IoCommand& c) { return c.kind == IoCommand::Kind::set; });
    const auto use = drives ? platform::vx420::LinesUse::read_write : platform::vx420::LinesUse::read_only;
    if (lines && !platform::vx420::check_lines_path(board.lines_path, use, &error)) {
        message(err, "--lines " + error);
        return status_usage;
    }
    if (!platform::host::check_log_files(
            {{"--trace", options.trace}, {"--lines", lines ? board.lines_path : std::string()}}, &error)) {
        message(err, error);
        return status_usage;
    }
    if (board.present) backend.sim_board = std::make_unique<platform::vx420::SimBoard>(board, clock);
    backend.bus = backend.sim_board ? static_cast<platform::PortBus*>(backend.sim_board.get()) : &empty;
    if (!options.trace.empty()) {
        backend.sim_trace =
            platform::host::PortTrace::open(options.trace, backend.sim_board.get(), clock, nullptr, &error);
        if (!backend.sim_trace) {
            message(err, error);
            return status_usage;
        }
        backend.bus = backend.sim_trace.get();
    }
    return status_done;
}

// Real ports: the guard vx420-selftest applies, the board lock, then the port device.
int open_real(const IoSettings& options, const IoEnvironment& env, platform::Clock& clock, Backend& backend,
              std::FILE* err)
{
    std::string error;
    if (!platform::host::check_log_files({{"--trace", options.trace}}, &error)) {
        message(err, error);
        return status_usage;
    }
    platform::ioports::ClaimsGuard guard;
    const bool proceed = platform::ioports::guard_claims(env.paths.ioports, options.assume_unclaimed, &guard, &error);
    if (!guard.known) std::fputs(guard.notes.c_str(), err);
    if (!proceed) {
        message(err, error);
        return status_no_ports;
    }
    switch (platform::ioports::BoardLock::take(options.base, "vx420-io", env.paths.lock_dir, backend.lock, &error)) {
    case platform::ioports::LockResult::taken: break;
    case platform::ioports::LockResult::in_use:
    case platform::ioports::LockResult::failed: message(err, error); return status_no_ports;
    }
    if (!platform::ioports::open_real_ports(env.paths, guard, options.base, backend.real, &error)) {
        message(err, error);
        return status_no_ports;
    }
    if (!platform::ioports::open_real_trace(options.trace, clock, backend.real, &error)) {
        message(err, error);
        return status_usage;
    }
    backend.bus = backend.real.bus();
    const platform::ioports::LockFolder& folder = backend.lock.folder();
    backend.state_file = {folder.fd(), folder.path(), state_path_for(platform::ioports::lock_file_name(options.base))};
    return status_done;
}

// "2027-01-04T13:03:56.123456Z" for a wall-clock time in ns since 1970.
std::string utc_text(std::int64_t ns)
{
    const std::time_t seconds = static_cast<std::time_t>(ns / 1'000'000'000);
    std::tm tm{};
    ::gmtime_r(&seconds, &tm);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(ns % 1'000'000'000 / 1000));
    return text;
}

// What the run knows of the 8255 it drives and where that comes from, for info.
struct Knowledge {
    bool known = false; // the directions: from the board, the state file, or a mode word sent
};

// The board as info shows it: the simulated one's 8255 itself, else what this run knows.
BoardInfo board_info(const IoCommand& c, Board& board, const Backend& backend, const Knowledge& knowledge)
{
    BoardInfo info;
    info.base = board.base;
    info.simulated = backend.state_file.folder_fd < 0;
    std::optional<PpiState> state;
    if (backend.sim_board) {
        // The mode word a group's outputs give, and their latches as driven.
        const platform::vx420::Drive drive = backend.sim_board->drive();
        Directions dirs{};
        dirs[0] = drive.mask[0] ? Direction::out : Direction::in;
        dirs[1] = drive.mask[1] ? Direction::out : Direction::in;
        dirs[2] = (drive.mask[2] & 0x0F) ? Direction::out : Direction::in;
        dirs[3] = (drive.mask[2] & 0xF0) ? Direction::out : Direction::in;
        state = PpiState{mode_word(dirs), drive.value};
        info.source = "board";
    } else if (!info.simulated) {
        info.state_path = backend.state_file.path();
        info.lock_path = backend.lock.path();
        info.pid = static_cast<long>(::getpid());
        if (knowledge.known) {
            state = board.state;
            info.source = "state file";
        }
    }
    info.lines = line_info(c.lines, state);
    return info;
}

// One command on the board: status_done, status_mismatch when --verify read back something
// else, or status_usage when watch is asked to watch an output.
int run_one(const IoCommand& c, const IoSettings& options, Board& board, const Backend& backend, Knowledge& knowledge,
            const IoEnvironment& env, platform::Clock& clock, Printer& printer, std::FILE* err)
{
    using Kind = IoCommand::Kind;
    switch (c.kind) {
    case Kind::get: printer.get(get_lines(board, c.lines)); break;
    case Kind::info: printer.info(board_info(c, board, backend, knowledge)); break;
    case Kind::set: {
        // Pending while the 8255 is written, so that a program killed meanwhile leaves no state
        // that anyone trusts; the board is not touched when that cannot be marked.
        const bool keeps_state = backend.state_file.folder_fd >= 0;
        std::string error;
        if (keeps_state && !mark_state_pending(backend.state_file, &error)) {
            message(err, error + "; the board is left as it was");
            return status_no_ports;
        }
        const SetResult r = set_lines(board, c, options.plug_loopback);
        if (r.mode_changed) knowledge.known = true;
        printer.set(r);
        // Settled only when the accesses reached the board; after a failed one it stays pending.
        const bool reached = !backend.real.ports || backend.real.ports->io_error() == 0;
        if (keeps_state && reached && !save_state(backend.state_file, board.state, &error)) message(err, error);
        return r.mismatches.empty() ? status_done : status_mismatch;
    }
    case Kind::watch: {
        if (const std::string outputs = outputs_among(board.state, c.lines); !outputs.empty()) {
            message(err,
                    "watch: " + outputs + " driven by the board; watch reads inputs (make them inputs with set --dir)");
            return status_usage;
        }
        const WatchObserver observer{
            [&](const std::vector<LineValue>& levels, std::int64_t t) {
                const std::int64_t wall = env.wall_ns ? env.wall_ns()
                                                      : std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                            std::chrono::system_clock::now().time_since_epoch())
                                                            .count();
                printer.watch_start(levels, t, utc_text(wall));
            },
            [&](const WatchEvent& e) { printer.watch_event(e); }, [&] { return printer.failed(); }};
        printer.watch_summary(watch_lines(board, c, clock, platform::host::stop_signal(), observer,
                                          [&](std::int64_t t) { clock.sleep_until(t); }));
        break;
    }
    case Kind::counter_load: {
        const CounterLoadResult r = load_counter(board, c);
        printer.counter_load(r, c);
        return r.mismatches.empty() ? status_done : status_mismatch;
    }
    case Kind::counter_read: printer.counter_read(read_counter(board, c.counter)); break;
    case Kind::counter_status: printer.counter_status(c.counter, read_counter_status(board, c.counter)); break;
    }
    return status_done;
}

// Closes the traces and reports what the port device and the traces could not do; a trace
// that did not get every access turns a clean run into status_usage.
int close_backend(Backend& backend, int status, std::FILE* err)
{
    if (backend.sim_trace) backend.sim_trace->close();
    if (backend.real.trace) backend.real.trace->close();
    if (backend.real.ports) {
        const std::string report = backend.real.ports->report();
        if (!report.empty()) print(err, report);
    }
    for (const std::string& problem : {backend.sim_trace ? backend.sim_trace->problem() : std::string(),
                                       backend.real.trace ? backend.real.trace->problem() : std::string()}) {
        if (problem.empty()) continue;
        message(err, problem);
        if (status == status_done) status = status_usage;
    }
    return status;
}

} // namespace

int run_command(const IoSettings& options, const IoEnvironment& env, std::FILE* out, std::FILE* err)
{
    platform::host::SteadyClock steady;
    platform::Clock& clock = env.clock ? *env.clock : steady;
    Backend backend;
    EmptyBus empty;
    if (const int s =
            options.sim ? open_sim(options, clock, backend, empty, err) : open_real(options, env, clock, backend, err);
        s != status_done)
        return s;

    PpiState state;
    Knowledge knowledge;
    if (backend.state_file.folder_fd >= 0) {
        LoadedState loaded = load_state(backend.state_file);
        if (!loaded.problem.empty()) message(err, loaded.problem);
        state = loaded.state;
        // info gives directions from a state file only when there is one and it was trusted.
        struct stat st {};
        knowledge.known = state.known && ::fstatat(backend.state_file.folder_fd, backend.state_file.name.c_str(), &st,
                                                   AT_SYMLINK_NOFOLLOW) == 0;
    }
    Board board{*backend.bus, options.base, state};
    Printer printer(options.format, out, err);
    // A bus where nothing answers reads like a board whose inputs are all high: readings say so.
    const bool reads = std::any_of(options.commands.begin(), options.commands.end(), [](const IoCommand& c) {
        return c.kind == IoCommand::Kind::get || c.kind == IoCommand::Kind::watch || c.kind == IoCommand::Kind::info ||
               c.kind == IoCommand::Kind::counter_read;
    });
    if ((reads || options.require_board) && bus_is_empty(board)) {
        const std::string b = std::to_string(options.base);
        const std::string text = "no board answers at " + b +
                                 "?: every register read 0xFF and counter 0 did not move, as an empty bus reads; " +
                                 selftest::no_board_hint(options.base);
        if (options.require_board) {
            message(err, text);
            return close_backend(backend, status_no_ports, err);
        }
        printer.warn_readings(text);
    }
    // SIGINT, SIGTERM and SIGHUP only ask the run to end, for as long as it lives.
    const platform::host::StopSignals signals(platform::host::SecondSignal::asks_again);
    const std::atomic<int>& stop_signal = platform::host::stop_signal();
    int status = status_done;
    std::size_t done = 0;
    for (const IoCommand& c : options.commands) {
        if (stop_signal.load() != 0) break;
        status = std::max(status, run_one(c, options, board, backend, knowledge, env, clock, printer, err));
        if (status == status_usage) break;
        // A port device that failed to carry the accesses: what the command showed says
        // nothing about the board, and nothing after it runs.
        if (backend.real.ports && backend.real.ports->io_error() != 0) {
            status = status_no_ports;
            break;
        }
        ++done;
    }
    printer.finish();
    // Results that did not reach the output are an output error, as a lost trace is.
    if (!printer.complete()) status = std::max(status, status_usage);
    if (const int s = stop_signal.load();
        s != 0 && done < options.commands.size() && status != status_usage && status != status_no_ports) {
        message(err, "ended by " + signal_name(s) + " before " + verb_of(options.commands[done]) + " (command " +
                         std::to_string(done + 1) + " of " + std::to_string(options.commands.size()) +
                         "); the ports are as the commands before it left them");
        status = 128 + s;
    }
    return close_backend(backend, status, err);
}

} // namespace io
