// watch: each change of a watched input line, in order, with its level and the time of the pass
// that saw it, until the count, the timeout or a signal; in-process on a scripted bus and a
// clock the test moves, and as the executable over a lines file the test writes.
#include "io/line_names.h"
#include "io/output.h"
#include "io/watch.h"
#include "platform/host/messages.h"
#include "support/test_machine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef VX420_BUILD_DIR
#error "the harness defines VX420_BUILD_DIR"
#endif

namespace fs = std::filesystem;

namespace {

// Each read of a port takes the next of its levels; the last one holds. After stop_after reads
// in all it asks the watch to end, as a signal would.
struct ScriptedPorts final : platform::PortBus {
    std::map<std::uint16_t, std::vector<std::uint8_t>> levels;
    std::map<std::uint16_t, std::size_t> at;
    std::atomic<int>* stop = nullptr;
    std::size_t stop_after = 0, reads = 0;
    std::uint8_t in(std::uint16_t port) override
    {
        if (stop && ++reads >= stop_after) stop->store(SIGTERM);
        auto& script = levels[port];
        if (script.empty()) return 0xFF;
        std::size_t& i = at[port];
        const std::uint8_t v = script[std::min(i, script.size() - 1)];
        ++i;
        return v;
    }
    void out(std::uint16_t, std::uint8_t) override { ADD_FAILURE() << "watch wrote to the board"; }
};

struct Seen {
    std::string line;
    int level;
    std::int64_t time_ns;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> run_watch(ScriptedPorts& ports, io::IoCommand command, testing_support::ManualClock& clock,
                            std::atomic<int>& stop, io::WatchSummary& summary)
{
    io::PpiState state;
    io::Board board{ports, 768, state};
    std::vector<Seen> seen;
    const io::WatchObserver observer{[&](const std::vector<io::LineValue>& levels, std::int64_t t) {
                                         for (const io::LineValue& v : levels)
                                             seen.push_back({"start " + io::io_line_name(v.line), v.value, t});
                                     },
                                     [&](const io::WatchEvent& e) {
                                         seen.push_back({io::io_line_name(e.line), e.level, e.time_ns});
                                     }};
    summary = io::watch_lines(board, command, clock, stop, observer);
    return seen;
}

TEST(Watch, EachChangeOfAWatchedLineInOrderUntilTheCount)
{
    ScriptedPorts ports;
    // Pass 0 gives the starting levels; A.0 falls in pass 1, B.2 and A.7 in pass 3, A.1 (not
    // watched) in pass 2, B.3 (not watched) in pass 4, A.0 rises again in pass 5.
    ports.levels[768] = {0xFF, 0xFE, 0xFC, 0x7C, 0x7C, 0x7D};
    ports.levels[769] = {0xFF, 0xFF, 0xFF, 0xFB, 0xF3, 0xF3};
    testing_support::ManualClock clock(1000); // each reading a microsecond on
    std::atomic<int> stop{0};
    io::IoCommand command;
    command.kind = io::IoCommand::Kind::watch;
    command.lines = {io::single_line(0, 0), io::single_line(0, 7), io::single_line(1, 2)};
    command.count = 4;
    io::WatchSummary summary;
    const std::vector<Seen> seen = run_watch(ports, command, clock, stop, summary);
    // The start reads the clock at 0; pass n reads it at n us.
    EXPECT_EQ(seen, (std::vector<Seen>{{"start A.0", 1, 0},
                                       {"start A.7", 1, 0},
                                       {"start B.2", 1, 0},
                                       {"A.0", 0, 1000},
                                       {"A.7", 0, 3000},
                                       {"B.2", 0, 3000},
                                       {"A.0", 1, 5000}}));
    EXPECT_EQ(summary.events, 4u);
    EXPECT_EQ(summary.polls, 6u);
    EXPECT_EQ(summary.end, io::WatchEnd::count);
}

TEST(Watch, AWholePortIsEightLinesAndTheTimeoutOrASignalEndsIt)
{
    ScriptedPorts ports;
    ports.levels[770] = {0x00, 0x81};
    testing_support::ManualClock clock(1000);
    std::atomic<int> stop{0};
    io::IoCommand command;
    command.kind = io::IoCommand::Kind::watch;
    command.lines = {io::IoLine{}};
    command.lines[0].port = 2;
    command.timeout_ns = 10'000;
    io::WatchSummary summary;
    EXPECT_EQ(run_watch(ports, command, clock, stop, summary),
              (std::vector<Seen>{{"start C", 0, 0}, {"C.0", 1, 1000}, {"C.7", 1, 1000}}));
    EXPECT_EQ(summary.end, io::WatchEnd::timeout);
    EXPECT_EQ(summary.polls, 11u) << "passes at 1 to 10 us, the last at the timeout";

    ScriptedPorts quiet;
    quiet.stop = &stop;
    quiet.stop_after = 5;
    command.timeout_ns = 0;
    clock.now = 0;
    EXPECT_EQ(run_watch(quiet, command, clock, stop, summary), (std::vector<Seen>{{"start C", 0xFF, 0}}));
    EXPECT_EQ(summary.end, io::WatchEnd::signal);
    EXPECT_EQ(summary.signal, SIGTERM);
    EXPECT_EQ(summary.polls, 5u);
}

// A line toggling every pass, polled every millisecond on a clock the test moves; one pass is
// 5 ms late. The summary names the gap, the passes keep to the millisecond grid, and the text
// summary warns that changes may have been lost.
TEST(Watch, ALatePassIsTheLongestGapAndAWarning)
{
    ScriptedPorts ports;
    ports.levels[768] = {0xFF, 0xFE, 0xFF, 0xFE, 0xFF, 0xFE, 0xFF};
    testing_support::ManualClock clock;
    std::atomic<int> stop{0};
    io::IoCommand command;
    command.kind = io::IoCommand::Kind::watch;
    command.lines = {io::single_line(0, 0)};
    command.count = 6;
    command.interval_ns = 1'000'000;
    std::vector<std::int64_t> waits;
    const io::WatchObserver observer{{}, [](const io::WatchEvent&) {}};
    io::PpiState state;
    io::Board board{ports, 768, state};
    const io::WatchSummary summary = io::watch_lines(board, command, clock, stop, observer, [&](std::int64_t t) {
        waits.push_back(t);
        clock.now = t + (waits.size() == 3 ? 5'000'000 : 0); // the third pass wakes 5 ms late
    });
    EXPECT_EQ(waits, (std::vector<std::int64_t>{1'000'000, 2'000'000, 3'000'000, 9'000'000, 10'000'000, 11'000'000}))
        << "the late pass at 8 ms gives up the passes at 4 to 8 ms";
    EXPECT_EQ(summary.longest_gap_ns, 6'000'000);
    EXPECT_EQ(summary.shortest_change_ns, 1'000'000);
    EXPECT_TRUE(summary.may_have_missed());

    platform::host::set_program_name("vx420-io");
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* err = open_memstream(&text, &size);
    io::Printer(io::IoFormat::text, stdout, err).watch_summary(summary);
    std::fclose(err);
    const std::string printed(text, size);
    std::free(text);
    EXPECT_EQ(printed, "vx420-io: watch: 6 events in 0.011 s, 636 polls a second (7 polls), longest gap 6.000 ms; "
                       "--count reached\n"
                       "vx420-io: watch: changes may have been lost: the longest gap between two polls (6.000 ms) "
                       "was longer than the shortest time between two changes of a line (1.000 ms)\n");
}

TEST(Watch, AnEdgeKeepsOnlyItsChangesAndTheCountCountsThem)
{
    ScriptedPorts ports;
    ports.levels[769] = {0x00, 0x01, 0x00, 0x03, 0x00, 0x01};
    testing_support::ManualClock clock(1000);
    std::atomic<int> stop{0};
    io::IoCommand command;
    command.kind = io::IoCommand::Kind::watch;
    io::IoLine b;
    ASSERT_TRUE(io::parse_io_line("PB0", b));
    command.lines = {b, io::single_line(1, 1)};
    command.edge = io::IoCommand::Edge::rising;
    command.count = 3;
    io::WatchSummary summary;
    EXPECT_EQ(run_watch(ports, command, clock, stop, summary),
              (std::vector<Seen>{
                  {"start B.0", 0, 0}, {"start B.1", 0, 0}, {"B.0", 1, 1000}, {"B.0", 1, 3000}, {"B.1", 1, 3000}}));
    EXPECT_EQ(summary.events, 3u);
    EXPECT_EQ(summary.shortest_change_ns, 1000) << "the falls count as changes, though not as events";
}

// The executable in a child process, its standard output read a line at a time.
class Child {
public:
    explicit Child(const std::vector<std::string>& args)
    {
        int out[2];
        if (pipe(out) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        fd_ = out[0];
    }
    ~Child()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
    }
    // The next line, or "" when none comes within a minute (the child is stuck or has ended;
    // a guard against a hung test, never a measurement).
    std::string line()
    {
        for (;;) {
            if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string l = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return l;
            }
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 60'000) <= 0) return "";
            char chunk[512];
            const ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n <= 0) return "";
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    void signal(int s) { kill(pid_, s); }
    int wait()
    {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string buffer_;
};

void put(const fs::path& path, std::initializer_list<std::uint8_t> bytes)
{
    // In place, as another program sharing the lines would write them.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    for (std::uint8_t b : bytes) f.put(static_cast<char>(b));
}

struct LinesWatch : ::testing::Test {
    void SetUp() override
    {
        char name[] = "/tmp/vx420-io-watch-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        lines = dir / "lines";
        std::ofstream(lines, std::ios::binary) << "\xff\xff\xff";
    }
    void TearDown() override { fs::remove_all(dir); }
    std::vector<std::string> command(std::initializer_list<const char*> words)
    {
        std::vector<std::string> args{
            std::string(VX420_BUILD_DIR) + "/vx420-io", "--sim", "--lines", lines.string(), "--format", "jsonl"};
        args.insert(args.end(), words.begin(), words.end());
        return args;
    }
    // Writes the next levels only once the event before has been seen, so every change is a
    // pass of its own whatever the machine's speed.
    nlohmann::json change(Child& child, std::initializer_list<std::uint8_t> bytes)
    {
        put(lines, bytes);
        const std::string l = child.line();
        return l.empty() ? nlohmann::json() : nlohmann::json::parse(l);
    }
    fs::path dir, lines;
};

TEST_F(LinesWatch, EventsOfTheLinesFileInOrderThenTheSummary)
{
    Child child(command({"watch", "A", "B.2", "--count", "3"}));
    // The starting levels come first: from then on every change is seen.
    const std::string start = child.line();
    ASSERT_FALSE(start.empty()) << "the watch did not start";
    EXPECT_EQ(nlohmann::json::parse(start)["start"]["levels"], nlohmann::json({{"A", 255}, {"B.2", 1}}));
    const nlohmann::json e1 = change(child, {0xFE});
    EXPECT_EQ(e1["line"], "A.0");
    EXPECT_EQ(e1["level"], 0);
    const nlohmann::json e2 = change(child, {0xFE, 0xFB});
    EXPECT_EQ(e2["line"], "B.2");
    EXPECT_EQ(e2["level"], 0);
    EXPECT_GE(e2["time_us"].get<long long>(), e1["time_us"].get<long long>());
    const nlohmann::json e3 = change(child, {0xFF, 0xFB});
    EXPECT_EQ(e3["line"], "A.0");
    EXPECT_EQ(e3["level"], 1);
    const nlohmann::json summary = nlohmann::json::parse(child.line())["summary"];
    EXPECT_EQ(summary["events"], 3);
    EXPECT_EQ(summary["end"], "count");
    EXPECT_GT(summary["polls"].get<long long>(), 3);
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(std::ifstream(lines, std::ios::binary).rdbuf()), {}),
              std::string("\xff\xfb\xff"))
        << "watch writes nothing";
}

TEST_F(LinesWatch, LinesNotWatchedMakeNoEventAndASignalEndsItCleanly)
{
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        std::ofstream(lines, std::ios::binary) << "\xff\xff\xff";
        Child child(command({"watch", "C.4"}));
        ASSERT_FALSE(child.line().empty()) << "the watch did not start";
        const nlohmann::json e = change(child, {0xFF, 0xFF, 0xEF});
        EXPECT_EQ(e["line"], "C.4");
        EXPECT_EQ(e["level"], 0);
        put(lines, {0x00, 0x00, 0xE0}); // only lines it does not watch
        const nlohmann::json back = change(child, {0x00, 0x00, 0xF0});
        EXPECT_EQ(back["line"], "C.4") << "the lines it does not watch gave no event";
        EXPECT_EQ(back["level"], 1);
        child.signal(s);
        const nlohmann::json summary = nlohmann::json::parse(child.line())["summary"];
        EXPECT_EQ(summary["end"], "signal");
        EXPECT_EQ(summary["events"], 2);
        EXPECT_EQ(child.wait(), 0) << "a signal is how watch is meant to end";
    }
}

TEST_F(LinesWatch, ASignalStopsTheCommandsAfterTheWatch)
{
    Child child(command({"watch", "A", "then", "set", "A=0x55"}));
    ASSERT_FALSE(child.line().empty()) << "the watch did not start";
    child.signal(SIGTERM);
    const nlohmann::json summary = nlohmann::json::parse(child.line())["summary"];
    EXPECT_EQ(summary["signal"], "SIGTERM");
    EXPECT_EQ(child.line(), "") << "set never ran";
    EXPECT_EQ(child.wait(), 128 + SIGTERM);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(std::ifstream(lines, std::ios::binary).rdbuf()), {}),
              std::string("\xff\xff\xff"))
        << "nothing was driven";
}

} // namespace
