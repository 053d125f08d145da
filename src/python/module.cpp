// The native part of the Python module vx420: the board held open as vx420-io holds it, each call
// read by vx420-io's own command-line reader and run by its library, and the selftest run by
// vx420-selftest's, so that a line read or a verdict is the same whichever way it was asked.
// Waits (a watch, the selftest's windows) run with the interpreter's lock released.
#include "io/held_board.h"
#include "io/line_names.h"
#include "io/operations.h"
#include "io/output.h"
#include "io/settings.h"
#include "io/watch.h"
#include "main/options/io_options.h"
#include "main/options/options.h"
#include "main/selftest_command.h"
#include "platform/host/messages.h"
#include "platform/host/steady_clock.h"
#include "platform/host/stop_signals.h"
#include "platform/pc/speaker.h"
#include "platform/version.h"
#include "selftest/invocation.h"
#include "selftest/report.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

// The name the board's lock gives its holder.
constexpr const char* holder_name = "python3-vx420";

// The module's errors; the translators registered below turn them into its exception types.
struct BoardError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct BoardInUse : BoardError {
    using BoardError::BoardError;
};
struct PortsRefused : BoardError {
    using BoardError::BoardError;
};

PyObject* no_board_warning = nullptr; // vx420.NoBoardWarning

void warn(PyObject* category, std::string text)
{
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (PyErr_WarnEx(category, text.c_str(), 2) != 0) throw py::error_already_set();
}

// One access at a time: a watch's thread polls the ports while the script sets and reads.
class LockedBus final : public platform::PortBus {
public:
    explicit LockedBus(platform::PortBus& bus) : bus_(bus) {}
    std::uint8_t in(std::uint16_t port) override
    {
        const std::lock_guard lock(mutex_);
        return bus_.in(port);
    }
    void out(std::uint16_t port, std::uint8_t value) override
    {
        const std::lock_guard lock(mutex_);
        bus_.out(port, value);
    }

private:
    platform::PortBus& bus_;
    std::mutex mutex_;
};

// Text written to a stream in memory, for the printers and report writers that write to a FILE.
class MemoryFile {
public:
    MemoryFile() : file_(::open_memstream(&data_, &size_))
    {
        if (!file_) throw std::bad_alloc();
    }
    ~MemoryFile()
    {
        if (file_) std::fclose(file_);
        std::free(data_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    std::FILE* file() { return file_; }
    std::string text()
    {
        std::fflush(file_);
        return {data_, size_};
    }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

// vx420-io's command line as argv.
std::vector<const char*> argv_of(const std::vector<std::string>& words)
{
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    return argv;
}

// One command of vx420-io read by its own reader, with its messages; ValueError when it is not
// one.
io::IoCommand read_command(const std::vector<std::string>& words)
{
    std::vector<std::string> line{"vx420-io", "--sim"};
    line.insert(line.end(), words.begin(), words.end());
    const std::vector<const char*> argv = argv_of(line);
    const cli::IoParse parsed = cli::parse_io_options(static_cast<int>(argv.size()), argv.data());
    if (parsed.action == cli::OptionAction::error) throw py::value_error(parsed.message);
    if (parsed.action != cli::OptionAction::run || parsed.options.commands.size() != 1)
        throw py::value_error("one command at a time");
    return parsed.options.commands.front();
}

class Watch;

// The board, held from open to close.
class Board {
public:
    // options: vx420-io's, before its commands ("--sim", "--loopback", "--base", "768", ...).
    Board(const std::vector<std::string>& options, const platform::ioports::DevPortPaths& paths)
    {
        std::vector<std::string> line{"vx420-io"};
        line.insert(line.end(), options.begin(), options.end());
        line.emplace_back("info");
        const std::vector<const char*> argv = argv_of(line);
        const cli::IoParse parsed = cli::parse_io_options(static_cast<int>(argv.size()), argv.data());
        if (parsed.action == cli::OptionAction::error) throw py::value_error(parsed.message);
        settings_ = parsed.options;
        settings_.commands.clear();
        hold_ = std::make_unique<io::HeldBoard>();
        std::string error;
        io::OpenResult opened;
        {
            py::gil_scoped_release unlocked; // the lock's folder and the port device may take a while
            opened = io::open_board(settings_, paths, holder_name, true, clock_, *hold_, &error);
        }
        if (!hold_->guard_notes.empty()) warn(PyExc_UserWarning, hold_->guard_notes);
        switch (opened) {
        case io::OpenResult::opened: break;
        case io::OpenResult::bad_setting: hold_.reset(); throw py::value_error(error);
        case io::OpenResult::refused: hold_.reset(); throw PortsRefused(error);
        case io::OpenResult::in_use: hold_.reset(); throw BoardInUse(error);
        }
        if (!hold_->state_problem.empty()) warn(PyExc_UserWarning, hold_->state_problem);
        bus_ = std::make_unique<LockedBus>(*hold_->bus);
        if (settings_.require_board && empty_bus()) {
            const std::string text = no_board_text();
            close();
            throw PortsRefused(text);
        }
    }
    // Closed with the script's last reference: a warning that cannot be given then (warnings made
    // errors, the interpreter ending) is dropped rather than thrown out of a destructor.
    ~Board()
    {
        try {
            close();
        } catch (py::error_already_set& e) {
            e.discard_as_unraisable(__func__);
        }
    }
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    bool closed() const { return !hold_; }
    std::uint16_t base() const { return settings_.base; }
    bool simulated() const { return settings_.sim; }

    // The line values get reads, canonical name and value, in the order named.
    std::vector<std::pair<std::string, int>> get(const std::vector<std::string>& words)
    {
        const io::IoCommand c = command_of(words, io::IoCommand::Kind::get);
        warn_if_empty();
        std::vector<io::LineValue> values;
        {
            py::gil_scoped_release unlocked;
            const std::lock_guard ops(ops_);
            io::Board board = io_board();
            values = io::get_lines(board, c.lines);
        }
        check_ports();
        std::vector<std::pair<std::string, int>> result;
        for (const io::LineValue& v : values) result.emplace_back(io::io_line_name(v.line), v.value);
        return result;
    }

    // set, info and counter: the result as vx420-io's JSON gives it, one compact object.
    std::string run_json(const std::vector<std::string>& words)
    {
        using Kind = io::IoCommand::Kind;
        if (words.empty()) throw py::value_error("no command");
        const io::IoCommand c = read_command(words);
        if (c.kind == Kind::get || c.kind == Kind::watch)
            throw py::value_error("get and watch have calls of their own");
        open_or_fail();
        if (c.kind == Kind::info || c.kind == Kind::counter_read) warn_if_empty();
        MemoryFile out, err;
        std::string error, warning;
        bool done = true;
        {
            py::gil_scoped_release unlocked;
            const std::lock_guard ops(ops_);
            io::Printer printer(io::IoFormat::jsonl, out.file(), err.file());
            io::Board board = io_board();
            switch (c.kind) {
            case Kind::set: {
                io::SetResult r;
                // The held board's state, on the locked bus.
                done = set_locked(c, r, &warning, &error);
                if (done) printer.set(r);
                break;
            }
            case Kind::info: printer.info(io::held_board_info(*hold_, c.lines)); break;
            case Kind::counter_load: printer.counter_load(io::load_counter(board, c), c); break;
            case Kind::counter_read: printer.counter_read(io::read_counter(board, c.counter)); break;
            case Kind::counter_status:
                printer.counter_status(c.counter, io::read_counter_status(board, c.counter));
                break;
            default: break;
            }
        }
        if (!done) throw PortsRefused(error);
        if (!warning.empty()) warn(PyExc_UserWarning, warning);
        check_ports();
        return out.text();
    }

    std::unique_ptr<Watch> watch(const std::vector<std::string>& words);

    // The selftest on the held board: vx420-selftest's options (no --sim options), its exit
    // status and its JSON report.
    std::pair<int, std::string> selftest(const std::vector<std::string>& options);

    void close();

    // For Watch.
    io::Board io_board() { return {*bus_, hold_->base, hold_->state}; }
    platform::Clock& clock() { return clock_; }
    void watch_ended(Watch* w)
    {
        const std::lock_guard lock(watch_mutex_);
        if (watch_ == w) watch_ = nullptr;
    }

private:
    void open_or_fail() const
    {
        if (!hold_) throw BoardError("the board is closed");
    }
    io::IoCommand command_of(const std::vector<std::string>& words, io::IoCommand::Kind kind)
    {
        open_or_fail();
        std::vector<std::string> line{kind == io::IoCommand::Kind::get ? "get" : "watch"};
        line.insert(line.end(), words.begin(), words.end());
        if (kind != io::IoCommand::Kind::get) return read_command(line);
        // The reader builds vx420-io's whole command line each time; a script asks for the same
        // few lines over and over.
        if (const auto known = gets_.find(line); known != gets_.end()) return known->second;
        io::IoCommand c = read_command(line);
        if (gets_.size() >= 256) gets_.clear();
        gets_.emplace(std::move(line), c);
        return c;
    }
    bool set_locked(const io::IoCommand& c, io::SetResult& r, std::string* warning, std::string* error)
    {
        // set_on_board writes through the held board's own bus; swap in the locked one.
        platform::PortBus* own = hold_->bus;
        hold_->bus = bus_.get();
        const bool done = io::set_on_board(*hold_, c, settings_.plug_loopback, r, warning, error);
        hold_->bus = own;
        return done;
    }
    bool empty_bus()
    {
        py::gil_scoped_release unlocked;
        const std::lock_guard ops(ops_);
        io::Board board = io_board();
        return io::bus_is_empty(board);
    }
    std::string no_board_text() const { return io::no_board_warning(settings_.base); }
    // A reading from an empty bus is told once, as vx420-io tells it with its readings.
    void warn_if_empty()
    {
        if (empty_checked_) return;
        empty_checked_ = true;
        if (empty_bus()) warn(no_board_warning, no_board_text());
    }
    // A port device that failed to carry the accesses: what was read says nothing of the board.
    void check_ports()
    {
        if (hold_ && hold_->real.ports && hold_->real.ports->io_error() != 0)
            throw PortsRefused(std::string("the I/O ports cannot be reached: ") +
                               std::strerror(hold_->real.ports->io_error()));
    }

    io::IoSettings settings_;
    platform::host::SteadyClock clock_;
    std::unique_ptr<io::HeldBoard> hold_;
    std::unique_ptr<LockedBus> bus_;
    std::mutex ops_; // one call on the board at a time
    std::mutex watch_mutex_;
    Watch* watch_ = nullptr; // the watch under way
    bool empty_checked_ = false;
    std::map<std::vector<std::string>, io::IoCommand> gets_; // get's lines, as read before
    friend class Watch;
};

// A watch under way: vx420-io's loop on a thread of its own, its events queued for the script.
class Watch {
public:
    // Returns once the first pass has read the lines: every change from then on is an event.
    Watch(Board& board, io::IoCommand command) : board_(board), command_(std::move(command))
    {
        py::gil_scoped_release unlocked;
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return started_ || done_; });
    }
    ~Watch() { close(); }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // The next event as (line, level, seconds since the watch began); StopIteration once the
    // watch has ended. A stop signal meanwhile (Ctrl+C) ends the watch and is then raised.
    py::tuple next()
    {
        io::WatchEvent e{};
        bool got = false;
        int signal = 0;
        {
            py::gil_scoped_release unlocked;
            const platform::host::StopSignals signals(platform::host::SecondSignal::asks_again);
            std::unique_lock lock(mutex_);
            for (;;) {
                if (!queue_.empty()) {
                    e = queue_.front();
                    queue_.pop_front();
                    got = true;
                    break;
                }
                if (done_) break;
                if ((signal = platform::host::stop_signal().load()) != 0) break;
                // The handler cannot wake the wait: a look at the signal every 20 ms.
                changed_.wait_for(lock, std::chrono::milliseconds(20));
            }
        }
        if (signal != 0) {
            close();
            signal_ = signal;
            std::raise(signal); // to the interpreter's own handler, now back in place
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        }
        if (!got) throw py::stop_iteration();
        return py::make_tuple(io::io_line_name(e.line), e.level, static_cast<double>(e.time_ns - start_ns_) / 1e9);
    }

    // Ends the watch (its thread stopped and joined); the events not yet taken are dropped.
    void close()
    {
        {
            const std::lock_guard lock(mutex_);
            if (stop_.load() == 0) stop_.store(-1);
        }
        changed_.notify_all();
        if (thread_.joinable()) {
            py::gil_scoped_release unlocked;
            thread_.join();
        }
        board_.watch_ended(this);
    }

    // The summary once the watch has ended; None before.
    py::object summary()
    {
        const std::lock_guard lock(mutex_);
        if (!done_) return py::none();
        static const char* const ends[] = {"count", "timeout", "signal"};
        py::dict d;
        d["events"] = summary_.events;
        d["polls"] = summary_.polls;
        d["duration_s"] = static_cast<double>(summary_.duration_ns) / 1e9;
        d["longest_gap_us"] = summary_.longest_gap_ns / 1000;
        d["shortest_change_us"] = summary_.shortest_change_ns / 1000;
        d["end"] = signal_ != 0 ? "signal" : stopped_early_ ? "closed" : ends[static_cast<int>(summary_.end)];
        d["may_have_missed"] = summary_.may_have_missed();
        return d;
    }

    py::dict levels()
    {
        const std::lock_guard lock(mutex_);
        py::dict d;
        for (const auto& [name, value] : levels_) d[py::str(name)] = value;
        return d;
    }

private:
    // Not under the board's call lock: the script's gets and sets go on between the passes.
    void run()
    {
        io::Board board = board_.io_board();
        platform::Clock& clock = board_.clock();
        const io::WatchObserver observer{[&](const std::vector<io::LineValue>& levels, std::int64_t t) {
                                             {
                                                 const std::lock_guard lock(mutex_);
                                                 start_ns_ = t;
                                                 for (const io::LineValue& v : levels)
                                                     levels_.emplace_back(io::io_line_name(v.line), v.value);
                                                 started_ = true;
                                             }
                                             changed_.notify_all();
                                         },
                                         [&](const io::WatchEvent& e) {
                                             {
                                                 const std::lock_guard lock(mutex_);
                                                 queue_.push_back(e);
                                             }
                                             changed_.notify_all();
                                         }};
        // Between passes the thread sleeps in the kernel, and close() wakes it.
        const io::WaitUntil wait_until = [&](std::int64_t t) {
            std::unique_lock lock(mutex_);
            const std::int64_t left = t - clock.now_ns();
            if (left > 0) changed_.wait_for(lock, std::chrono::nanoseconds(left), [&] { return stop_.load() != 0; });
        };
        const io::WatchSummary s = io::watch_lines(board, command_, clock, stop_, observer, wait_until);
        board_.watch_ended(this); // before it is seen to end: the board may have another at once
        {
            const std::lock_guard lock(mutex_);
            summary_ = s;
            stopped_early_ = s.end == io::WatchEnd::signal;
            done_ = true;
        }
        changed_.notify_all();
    }

    Board& board_;
    io::IoCommand command_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<io::WatchEvent> queue_;
    std::vector<std::pair<std::string, int>> levels_;
    std::int64_t start_ns_ = 0;
    std::atomic<int> stop_{0}; // -1: closed by the script
    io::WatchSummary summary_;
    bool stopped_early_ = false;
    bool started_ = false;
    bool done_ = false;
    int signal_ = 0; // the stop signal that ended it in next()
};

std::unique_ptr<Watch> Board::watch(const std::vector<std::string>& words)
{
    io::IoCommand c = command_of(words, io::IoCommand::Kind::watch);
    warn_if_empty();
    {
        const std::lock_guard lock(watch_mutex_);
        if (watch_) throw BoardError("a watch is under way on this board: close it first");
    }
    if (const std::string outputs = io::outputs_among(hold_->state, c.lines); !outputs.empty())
        throw py::value_error("watch: " + outputs +
                              " driven by the board; watch reads inputs (make them inputs with set directions)");
    auto w = std::make_unique<Watch>(*this, std::move(c));
    const std::lock_guard lock(watch_mutex_);
    watch_ = w.get();
    return w;
}

std::pair<int, std::string> Board::selftest(const std::vector<std::string>& options)
{
    open_or_fail();
    {
        const std::lock_guard lock(watch_mutex_);
        if (watch_) throw BoardError("a watch is under way on this board: close it before the selftest");
    }
    std::vector<std::string> line{"vx420-selftest", "--sim"};
    line.insert(line.end(), options.begin(), options.end());
    line.insert(line.end(), {"--format", "json"});
    const std::vector<const char*> argv = argv_of(line);
    const cli::SelftestParse parsed = cli::parse_selftest_options(static_cast<int>(argv.size()), argv.data());
    if (parsed.action == cli::OptionAction::error) throw py::value_error(parsed.message);
    selftest::Settings settings = parsed.options;
    settings.base = settings_.base;
    settings.trace = settings_.trace; // the board's own trace gets every access
    selftest::ReportHeader header = selftest::invocation_header(settings, settings_.sim ? "simulated" : "real ports");
    header.trace_failed_and_last = false;
    const auto writer = selftest::report_writer(settings.format, settings.quiet, settings.repeat != 1);
    MemoryFile text;
    selftest::ReportOutput report{text.file()};
    int status = 0, signal = 0;
    // The loopback test drives the 8255 and leaves every port an input: what is kept of it says so.
    const bool drives = settings.loopback && settings.plug_loopback;
    std::string error, warning;
    {
        py::gil_scoped_release unlocked;
        const std::lock_guard ops(ops_);
        if (drives && !io::mark_pending_for_selftest(*hold_, &error)) status = -1;
    }
    if (status < 0) throw PortsRefused(error);
    {
        py::gil_scoped_release unlocked;
        const std::lock_guard ops(ops_);
        // Ctrl+C, SIGTERM and SIGHUP end the runs as they end vx420-selftest's: the run under
        // way dropped, the board made safe, the report of the runs before it.
        const platform::host::StopSignals signals(platform::host::SecondSignal::asks_again);
        platform::pc::PcSpeaker speaker(clock_);
        const selftest::RunsBoard runs{nullptr, hold_->real.ports.get()};
        report.write(writer->begin(header));
        selftest::Summary summary =
            cli::run_selftest_on_board(settings, header, *writer, report, bus_.get(), runs, speaker, clock_, nullptr);
        selftest::end_report(summary, runs, *writer, report);
        speaker.finish();
        status = selftest::invocation_status(summary, report, false);
        signal = summary.signal;
        if (drives) io::selftest_left_inputs(*hold_, &warning);
    }
    if (!warning.empty()) warn(PyExc_UserWarning, warning);
    if (signal != 0) {
        std::raise(signal); // to the interpreter's own handler, now back in place
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
    return {status, text.text()};
}

void Board::close()
{
    Watch* w = nullptr;
    {
        const std::lock_guard lock(watch_mutex_);
        w = watch_;
    }
    if (w) w->close();
    if (!hold_) return;
    const io::CloseReport report = io::close_board(*hold_);
    bus_.reset();
    hold_.reset(); // the lock released
    if (!report.ports_report.empty()) warn(PyExc_UserWarning, report.ports_report);
    for (const std::string& problem : report.trace_problems) warn(PyExc_UserWarning, problem);
}

} // namespace

PYBIND11_MODULE(_vx420, m)
{
    m.doc() = "The native part of vx420: use the vx420 package.";
    platform::host::set_program_name("vx420");
    static py::exception<BoardError> error(m, "Error", PyExc_RuntimeError);
    static py::exception<BoardInUse> in_use(m, "BoardInUse", error.ptr());
    static py::exception<PortsRefused> refused(m, "PortsRefused", error.ptr());
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const BoardInUse& e) {
            PyErr_SetString(in_use.ptr(), e.what());
        } catch (const PortsRefused& e) {
            PyErr_SetString(refused.ptr(), e.what());
        } catch (const BoardError& e) {
            PyErr_SetString(error.ptr(), e.what());
        }
    });
    no_board_warning = PyErr_NewException("vx420.NoBoardWarning", PyExc_UserWarning, nullptr);
    m.attr("NoBoardWarning") = py::handle(no_board_warning);
    m.attr("version") = VX420_VERSION;

    py::class_<platform::ioports::DevPortPaths>(m, "Paths")
        .def(py::init<>())
        .def_readwrite("port", &platform::ioports::DevPortPaths::port)
        .def_readwrite("ioports", &platform::ioports::DevPortPaths::ioports)
        .def_readwrite("lockdown", &platform::ioports::DevPortPaths::lockdown)
        .def_readwrite("lock_dir", &platform::ioports::DevPortPaths::lock_dir);

    py::class_<Board>(m, "Board")
        .def(py::init<const std::vector<std::string>&, const platform::ioports::DevPortPaths&>())
        .def_property_readonly("closed", &Board::closed)
        .def_property_readonly("base", &Board::base)
        .def_property_readonly("simulated", &Board::simulated)
        .def("get", &Board::get)
        .def("run_json", &Board::run_json)
        .def("watch", &Board::watch, py::keep_alive<0, 1>())
        .def("selftest", &Board::selftest)
        .def("close", &Board::close);

    py::class_<Watch>(m, "Watch")
        .def("next", &Watch::next)
        .def("close", &Watch::close)
        .def("summary", &Watch::summary)
        .def("levels", &Watch::levels);
}
