// Assembles vx420-io's board the way vx420-selftest does (without the simulated PC: nothing here
// needs the timer interrupt) and runs the commands on it in order.
#include "io/command.h"

#include "io/held_board.h"
#include "io/info.h"
#include "io/line_names.h"
#include "io/operations.h"
#include "io/output.h"
#include "io/ppi_state.h"
#include "io/settings.h"
#include "io/watch.h"
#include "platform/host/messages.h"
#include "platform/host/signal_name.h"
#include "platform/host/steady_clock.h"
#include "platform/host/stop_signals.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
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

// One command on the board: status_done, status_mismatch when --verify read back something
// else, or status_usage when watch is asked to watch an output.
int run_one(const IoCommand& c, const IoSettings& options, Board& board, HeldBoard& hold, const IoEnvironment& env,
            platform::Clock& clock, Printer& printer, std::FILE* err)
{
    using Kind = IoCommand::Kind;
    switch (c.kind) {
    case Kind::get: printer.get(get_lines(board, c.lines)); break;
    case Kind::info: printer.info(held_board_info(hold, c.lines)); break;
    case Kind::set: {
        SetResult r;
        std::string error, warning;
        if (!set_on_board(hold, c, options.plug_loopback, r, &warning, &error)) {
            message(err, error);
            return status_no_ports;
        }
        printer.set(r);
        if (!warning.empty()) message(err, warning);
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
int close_held(HeldBoard& hold, int status, std::FILE* err)
{
    const CloseReport report = close_board(hold);
    if (!report.ports_report.empty()) print(err, report.ports_report);
    for (const std::string& problem : report.trace_problems) {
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
    HeldBoard hold;
    std::string error;
    const bool drives = std::any_of(options.commands.begin(), options.commands.end(),
                                    [](const IoCommand& c) { return c.kind == IoCommand::Kind::set; });
    const OpenResult opened = open_board(options, env.paths, "vx420-io", drives, clock, hold, &error);
    print(err, hold.guard_notes);
    switch (opened) {
    case OpenResult::opened: break;
    case OpenResult::bad_setting: message(err, error); return status_usage;
    case OpenResult::refused:
    case OpenResult::in_use: message(err, error); return status_no_ports;
    }
    if (!hold.state_problem.empty()) message(err, hold.state_problem);
    Board board = hold.board();
    Printer printer(options.format, out, err);
    // A bus where nothing answers reads like a board whose inputs are all high: readings say so.
    const bool reads = std::any_of(options.commands.begin(), options.commands.end(), [](const IoCommand& c) {
        return c.kind == IoCommand::Kind::get || c.kind == IoCommand::Kind::watch || c.kind == IoCommand::Kind::info ||
               c.kind == IoCommand::Kind::counter_read;
    });
    if ((reads || options.require_board) && bus_is_empty(board)) {
        const std::string text = no_board_warning(options.base);
        if (options.require_board) {
            message(err, text);
            return close_held(hold, status_no_ports, err);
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
        status = std::max(status, run_one(c, options, board, hold, env, clock, printer, err));
        if (status == status_usage) break;
        // A port device that failed to carry the accesses: what the command showed says
        // nothing about the board, and nothing after it runs.
        if (hold.real.ports && hold.real.ports->io_error() != 0) {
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
    return close_held(hold, status, err);
}

} // namespace io
