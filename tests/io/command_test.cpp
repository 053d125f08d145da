// vx420-io as a command: a table of command lines on the simulated board (with the plug and
// faults) with their output and exit status, the counters on a clock that stands still, and
// real ports against stand-in files: the guard, the board lock and the state kept across runs.
#include "main/io_command.h"
#include "platform/ioports/board_lock.h"
#include "platform/version.h"
#include "support/as_user.h"
#include "support/captured_run.h"
#include "support/source_tree.h"
#include "support/test_machine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Result = testing_support::CapturedRun;

Result run(std::vector<const char*> args, const io::IoEnvironment& env = {})
{
    args.insert(args.begin(), "vx420-io");
    return testing_support::capture_run([&](std::FILE* out, std::FILE* err) {
        return cli::run_io_command(static_cast<int>(args.size()), args.data(), env, out, err);
    });
}

std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

std::string read_file(const fs::path& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

using testing_support::TempDir;

TEST(IoCommand, CommandLinesOnTheSimulatedBoard)
{
    struct Case {
        std::vector<const char*> args;
        int status;
        std::string out;
        std::string notes = {}; // on stderr, each line after "vx420-io: "
    };
    const std::string no_board = "no board answers at 768?: every register read 0xFF and counter 0 did not move, as "
                                 "an empty bus reads; check that switch S1 is set to 768, or give --base the "
                                 "address it is set to\n";
    const std::vector<Case> cases{
        // Through the loopback plug A reaches B; reading changes no direction.
        {{"--sim", "--loopback", "set", "A=0x5a", "then", "get", "B", "A", "B.1", "B.0"},
         0,
         "B=0x5a A=0x5a B.1=1 B.0=0\n",
         "new mode 0x8b: A out, B in, C in\n"},
        {{"--sim", "--loopback", "get", "A", "B", "C"}, 0, "A=0xff B=0xff C=0xff\n"},
        // A second output port: a new mode word, after which A gets its value back.
        {{"--sim", "--loopback", "set", "A=0x5a", "then", "set", "B.3=1", "then", "get", "A", "B"},
         0,
         "A=0x5a B=0x08\n",
         "new mode 0x8b: A out, B in, C in\nnew mode 0x89: A out, B out, C in; written again: A=0x5a\n"},
        // The directions unchanged: no mode word, and the latch keeps the other lines.
        {{"--sim", "--loopback", "set", "A=0x0f", "then", "set", "A.7=1", "A.0=0", "then", "get", "B"},
         0,
         "B=0x8e\n",
         "new mode 0x8b: A out, B in, C in\n"},
        // One half of C: its other half reads the plug.
        {{"--sim", "--loopback", "set", "C.1=1", "C.2=1", "then", "get", "C"},
         0,
         "C=0x66\n",
         "new mode 0x9a: A in, B in, C low out, C high in\n"},
        {{"--sim", "--loopback", "set", "--dir", "A=in,B=out,C=in", "then", "set", "B=0x81", "then", "get", "A"},
         0,
         "A=0x81\n",
         "new mode 0x99: A in, B out, C in\n"},
        {{"--sim", "--loopback", "--stuck", "B.3=0", "set", "A=0xff", "then", "get", "B"},
         0,
         "B=0xf7\n",
         "new mode 0x8b: A out, B in, C in\n"},
        {{"--sim", "--loopback", "--open", "B.6", "set", "A=0x00", "then", "get", "B"},
         0,
         "B=0x40\n",
         "new mode 0x8b: A out, B in, C in\n"},
        {{"--sim", "--loopback", "set", "A=0x55", "--verify"}, 0, "", "new mode 0x8b: A out, B in, C in\n"},
        // No board answers: what is written does not read back, and a reading says so.
        {{"--sim", "--no-board", "set", "A=0x55", "B.2=1"}, 0, "", "new mode 0x89: A out, B out, C in\n"},
        {{"--sim", "--no-board", "counter", "0", "--mode", "2", "--load", "10", "--verify"},
         1,
         "",
         "counter --verify: counter 0 status 0xff does not show the control word 0x34\n"},
        {{"--sim", "--no-board", "get", "A"}, 0, "A=0xff\n", no_board},
        {{"--sim", "--no-board", "--require-board", "get", "A"}, 3, "", no_board},
        {{"--sim", "--no-board", "--require-board", "set", "A=1"}, 3, "", no_board},
        {{"--sim", "--no-board", "--format", "jsonl", "counter", "1", "read"},
         0,
         "{\"access\":\"low-high\",\"bcd\":true,\"count\":16665,\"counter\":1,\"mode\":7,\"null_count\":1,"
         "\"out\":1,\"raw\":65535,\"status\":255,\"warning\":\"" +
             no_board.substr(0, no_board.size() - 1) + "\"}\n",
         no_board},
        // A board whose inputs are all high is a board: its counters answer.
        {{"--sim", "get", "A", "B", "C"}, 0, "A=0xff B=0xff C=0xff\n"},
        {{"--sim", "--require-board", "get", "A"}, 0, "A=0xff\n"},
        // The counters: the status right after the load shows it loaded (a bus access takes
        // a microsecond, eleven of the board's clocks); modes 1 and 5 wait for a gate trigger.
        {{"--sim", "counter", "0", "--mode", "2", "--load", "1000", "--verify", "then", "counter", "0", "status"},
         0,
         "counter 0: status 0xb4: OUT high, count loaded, low then high byte, mode 2, binary\n"},
        {{"--sim", "counter", "1", "--mode", "1", "--load", "5", "--verify", "then", "counter", "1", "status"},
         0,
         "counter 1: status 0xf2: OUT high, null count (the count is not loaded), low then high byte, mode 1, "
         "binary\n"},
        {{"--sim", "--format", "json", "get", "A", "C.7"}, 0, "{\n  \"A\": 255,\n  \"C.7\": 1\n}\n"},
        // Each command has its own options, the same ones again after the next command.
        {{"--sim", "--loopback", "set", "A=1", "--dir", "C=out", "--verify", "then", "set", "B.1=1", "--dir", "C=in",
          "--verify", "then", "get", "A", "B", "C"},
         0,
         "A=0x01 B=0x02 C=0xff\n",
         "new mode 0x82: A out, B in, C out\nnew mode 0x89: A out, B out, C in; written again: A=0x01\n"},
        {{"--sim", "--loopback", "--format", "jsonl", "set", "A=1", "then", "get", "B"},
         0,
         "{\"mode\":139,\"mode_changed\":true,\"restored\":{},\"set\":{\"A\":1}}\n{\"B\":1}\n"},
    };
    for (const Case& c : cases) {
        const Result r = run(c.args);
        std::string line;
        for (const char* a : c.args) line += std::string(a) + " ";
        std::string notes;
        for (std::size_t at = 0; at < c.notes.size();) {
            const std::size_t nl = c.notes.find('\n', at);
            notes += "vx420-io: " + c.notes.substr(at, nl + 1 - at);
            at = nl + 1;
        }
        EXPECT_EQ(r.status, c.status) << line << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << line;
        EXPECT_EQ(r.err, notes) << line;
    }
}

TEST(IoCommand, VerifyNamesWhatReadBackWrong)
{
    const Result r = run({"--sim", "--no-board", "set", "A=0x55", "B.2=0", "--verify"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vx420-io: new mode 0x89: A out, B out, C in\n"
                     "vx420-io: set --verify: A read 0xff from its output latch, not 0x55\n"
                     "vx420-io: set --verify: B.2 read 1 from its output latch, not 0\n");
}

// Every form of a line's name reaches the same line; text shows it as written, JSON canonically.
TEST(IoCommand, EachFormOfANameIsTheSameLine)
{
    for (const char* name : {"A.3", "a.3", "PA3", "pa3", "pin39", "PIN39"}) {
        const Result r = run({"--sim", "--loopback", "set", "B=0x08", "then", "get", name});
        EXPECT_EQ(r.out, std::string(name) + "=1\n") << name;
        const std::string set = std::string(name) + "=1";
        const Result json = run({"--sim", "--loopback", "--format", "jsonl", "set", set.c_str(), "then", "get", "B"});
        EXPECT_EQ(json.out, "{\"mode\":139,\"mode_changed\":true,\"restored\":{},\"set\":{\"A.3\":1}}\n{\"B\":8}\n")
            << name;
    }
    // The halves of C take values; through the plug each reads the other.
    const Result halves = run({"--sim", "--loopback", "set", "Cl=5", "then", "get", "Ch", "C", "cl", "pin9"});
    EXPECT_EQ(halves.out, "Ch=0x05 C=0x55 cl=0x05 pin9=1\n");
    EXPECT_EQ(halves.err, "vx420-io: new mode 0x9a: A in, B in, C low out, C high in\n");
}

TEST(IoCommand, InfoShowsEachLineOfTheSimulatedBoard)
{
    const Result r = run({"--sim", "set", "PA3=1", "Ch=0x9", "then", "info", "A.3", "pin17", "C.7", "C.4"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "board at 768 (0x300): the simulated board, shared without a lock; directions from the board\n"
                     "LINE  NAME   PORT PIN  DIRECTION VALUE\n"
                     "A.3   PA3    A    39   out       1\n"
                     "B.0   PB0    B    17   in        -\n"
                     "C.7   PC7    C    15   out       1\n"
                     "C.4   PC4    C    9    out       1\n");
    const Result all = run({"--sim", "--no-board", "--format", "json", "info"});
    const nlohmann::json doc = nlohmann::json::parse(all.out)["info"];
    ASSERT_EQ(doc["lines"].size(), 24u);
    EXPECT_EQ(doc["lines"][23], nlohmann::json({{"line", "C.7"},
                                                {"name", "PC7"},
                                                {"port", "C"},
                                                {"pin", 15},
                                                {"direction", "unknown"},
                                                {"value", nullptr}}));
    EXPECT_EQ(doc["directions_from"], nullptr);
    EXPECT_EQ(nlohmann::json::parse(all.out)["warning"].get<std::string>().rfind("no board answers at 768?", 0), 0u);
}

// --verify reads the latch; with the plug named, each driven line through its partner too.
TEST(IoCommand, VerifyThroughTheLoopbackPlugNamesALineThatDoesNotFollow)
{
    const Result latch = run({"--sim", "--loopback", "--stuck", "A.0=0", "set", "A=0xff", "--verify"});
    EXPECT_EQ(latch.status, 0) << "the latch holds what was written";
    const Result plug =
        run({"--sim", "--loopback", "--stuck", "A.0=0", "--plug", "loopback", "set", "A=0xff", "Cl=1", "--verify"});
    EXPECT_EQ(plug.status, 1);
    EXPECT_EQ(plug.err, "vx420-io: new mode 0x8a: A out, B in, C low out, C high in\n"
                        "vx420-io: set --verify: A.0 does not follow through the plug: B.0 read 0, not 1\n");
    // A partner that is driven too cannot show anything: named, not failed.
    const Result both = run({"--sim", "--loopback", "--plug", "loopback", "set", "A.1=1", "B=0", "--verify"});
    EXPECT_EQ(both.status, 0);
    EXPECT_EQ(both.err, "vx420-io: new mode 0x89: A out, B out, C in\n"
                        "vx420-io: set --verify: not read through the plug: A.1 (B.1 is an output)\n"
                        "vx420-io: set --verify: not read through the plug: B.0 (A.0 is an output)\n"
                        "vx420-io: set --verify: not read through the plug: B.1 (A.1 is an output)\n"
                        "vx420-io: set --verify: not read through the plug: B.2 (A.2 is an output)\n"
                        "vx420-io: set --verify: not read through the plug: B.3 (A.3 is an output)\n"
                        "vx420-io: set --verify: not read through the plug: B.4 (A.4 is an output)\n"
                        "vx420-io: set --verify: not read through the plug: B.5 (A.5 is an output)\n"
                        "vx420-io: set --verify: not read through the plug: B.6 (A.6 is an output)\n"
                        "vx420-io: set --verify: not read through the plug: B.7 (A.7 is an output)\n");
}

// A lines file this program may only read serves the commands that only read. Root opens any
// file for writing, so the runs are made by a child that has become nobody.
TEST(IoCommand, AReadOnlyLinesFileServesReading)
{
    TempDir dir;
    fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    const fs::path lines = dir.path / "lines";
    std::ofstream(lines, std::ios::binary) << "\x4c\xfe\xff";
    fs::permissions(lines, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string path = lines.string();
    // What each run gave, as its status and streams joined, from the child.
    const auto as_nobody = [&](std::vector<const char*> args) {
        int fds[2];
        if (pipe(fds) != 0) return std::string("pipe failed");
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
            const Result r = run(args);
            const std::string text = std::to_string(r.status) + "|" + r.out + "|" + r.err;
            const bool written = write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
            _exit(written ? 0 : 98);
        }
        close(fds[1]);
        std::string text;
        char chunk[512];
        for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        return text;
    };
    EXPECT_EQ(as_nobody({"--sim", "--lines", path.c_str(), "get", "A", "B.0"}), "0|A=0x4c B.0=0\n|");
    EXPECT_EQ(as_nobody({"--sim", "--lines", path.c_str(), "set", "A=1"}),
              "2||vx420-io: --lines " + path + ": cannot be opened for reading and writing: Permission denied\n");
}

// The watch's start is one object in both JSON forms, with the wall-clock time it began.
TEST(IoCommand, WatchStartsWithOneShapeAndItsTimeOfDay)
{
    testing_support::ManualClock clock(1000);
    io::IoEnvironment env;
    env.clock = &clock;
    env.wall_ns = [] { return std::int64_t{1'799'064'236'123'456'789}; };
    const Result jsonl = run({"--sim", "--format", "jsonl", "watch", "PA0", "--timeout", "5ms"}, env);
    ASSERT_EQ(jsonl.status, 0) << jsonl.err;
    const nlohmann::json line = nlohmann::json::parse(first_line(jsonl.out));
    clock.now = 0;
    const Result json = run({"--sim", "--format", "json", "watch", "PA0", "--timeout", "5ms"}, env);
    const nlohmann::json doc = nlohmann::json::parse(json.out);
    EXPECT_EQ(line["start"], doc["start"]);
    EXPECT_EQ(doc["start"]["levels"], nlohmann::json({{"A.0", 1}}));
    EXPECT_EQ(doc["start"]["utc"], "2027-01-04T12:03:56.123456Z");
    EXPECT_TRUE(doc["start"]["time_us"].is_number());
}

// Help and version are results: on the output stream the command was given, nothing on the
// error stream, and the board never opened (no --sim, no real ports reached).
TEST(IoCommand, HelpAndVersionGoToTheGivenOutput)
{
    const Result help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(first_line(help.out), "Usage: vx420-io [--sim [simulator options]] [options] COMMAND [then COMMAND]...");
    EXPECT_EQ(help.err, "");
    const Result version = run({"-V"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "vx420-io " VX420_VERSION "\n" VX420_LICENCE_LINE);
    EXPECT_EQ(version.err, "");
}

TEST(IoCommand, BadUsageIsStatusTwoWithOneLineAndWhereToLook)
{
    struct Case {
        std::vector<const char*> args;
        std::string message;
    };
    const std::string forms = "port or line (A, B, C, Cl, Ch, or one line such as B.3, PB3 or its P2 pin, pin23)";
    const std::string assignment = "LINE=VALUE (a port and 0 to 255, e.g. A=0x55, Cl or Ch and 0 to 15, or a line "
                                   "and 0 or 1, e.g. B.3=1)";
    const std::vector<Case> cases{
        {{"--sim"}, "a command is needed (get, set, watch, info or counter)"},
        {{"--sim", "frob"}, "'frob' is not a command (get, set, watch, info or counter)"},
        {{"--sim", "get"}, "get needs a port or line to read"},
        {{"--sim", "get", "D"}, "get: 'D' is not a " + forms},
        {{"--sim", "get", "A.8"}, "get: 'A.8' is not a " + forms},
        {{"--sim", "info", "PD1"}, "info: 'PD1' is not a " + forms},
        {{"--sim", "watch", "pin2"}, "watch: 'pin2' is not a " + forms}, // EXTINT, not a line
        {{"--sim", "get", "pin51"}, "get: 'pin51' is not a " + forms},
        {{"--sim", "set", "A=256"}, "set: 'A=256' is not " + assignment},
        {{"--sim", "set", "B.1=2"}, "set: 'B.1=2' is not " + assignment},
        {{"--sim", "set", "Ch=16"}, "set: 'Ch=16' is not " + assignment},
        // A line given two values in one command, directly or through its port or half.
        {{"--sim", "set", "A.0=1", "A=2"}, "set: 'A.0=1' and 'A=2' both set A.0; give each line once"},
        {{"--sim", "set", "PB3=1", "pin23=1"}, "set: 'PB3=1' and 'pin23=1' both set B.3; give each line once"},
        {{"--sim", "set", "C=0", "Ch=1"}, "set: 'C=0' and 'Ch=1' both set C.4; give each line once"},
        {{"--sim", "set", "Cl=3", "C.2=0"}, "set: 'Cl=3' and 'C.2=0' both set C.2; give each line once"},
        // The counts the 8254 forbids for a mode.
        {{"--sim", "counter", "0", "--mode", "2", "--load", "1"},
         "--load: 1 is not a count for mode 2 (the 8254 needs 2 or more in modes 2 and 3)"},
        {{"--sim", "counter", "1", "--mode", "3", "--load", "1", "--bcd"},
         "--load: 1 is not a count for mode 3 (the 8254 needs 2 or more in modes 2 and 3)"},
        {{"--sim", "watch", "A", "--edge", "up"}, "--edge: 'up' is not an edge (rising, falling or both)"},
        {{"--sim", "watch", "A", "--interval", "2m"},
         "--interval: '2m' is not a time (e.g. 1ms, 0.5ms, 2s; at most 1m)"},
        {{"--sim", "get", "A", "--edge", "rising"}, "--edge is not an option of get"},
        {{"--sim", "--plug", "wires", "get", "A"}, "--plug: 'wires' is not a plug (loopback)"},
        {{"--version", "extra"}, "--version takes no arguments: 'extra'"},
        {{"--sim", "set"}, "set needs LINE=VALUE or --dir"},
        {{"--sim", "set", "A.3=1", "--dir", "A=in"}, "set: A.3 is driven but --dir makes it an input"},
        {{"--sim", "set", "Ch=1", "--dir", "Ch=in"}, "set: Ch is driven but --dir makes it an input"},
        {{"--sim", "set", "--dir", "D=out"},
         "--dir: 'D=out' is not a list of directions (A, B, C, Cl or Ch =out or =in, comma-separated)"},
        {{"--sim", "set", "A=1", "--count", "3"}, "--count is not an option of set"},
        {{"--sim", "--verify", "set", "A=1"}, "--verify belongs after its command"},
        {{"--sim", "get", "A", "then"}, "\"then\" needs a command before and after it"},
        {{"--sim", "then", "get", "A"}, "\"then\" needs a command before and after it"},
        {{"--sim", "watch", "A", "--timeout", "soon"},
         "--timeout: 'soon' is not a time (e.g. 10, 2.5s, 500ms, 1m; at most a week)"},
        {{"--sim", "watch", "A", "--count", "0"}, "--count: '0' is not a number of events (1 to 1000000000)"},
        {{"--sim", "counter", "3", "read"}, "counter needs a counter number, 0, 1 or 2"},
        {{"--sim", "counter", "0", "--mode", "2"}, "counter 0 needs --mode and --load (or read, or status)"},
        {{"--sim", "counter", "0", "--mode", "6", "--load", "1"}, "--mode: '6' is not a counter mode (0 to 5)"},
        {{"--sim", "counter", "0", "--mode", "0", "--load", "65536"}, "--load: '65536' is not a count (0 to 65535)"},
        {{"--sim", "counter", "0", "--mode", "0", "--load", "10000", "--bcd"},
         "--load: 10000 is not a decimal count for --bcd (0 to 9999)"},
        {{"--sim", "counter", "0", "read", "--mode", "2"}, "--mode is not an option of counter 0 read"},
        {{"--lines", "x", "get", "A"}, "--lines sets up the simulated board: give --sim too"},
        {{"--sim", "--format", "xml", "get", "A"}, "--format: 'xml' is not a format (text, json or jsonl)"},
        {{"--sim", "--speaker-log", "s.log", "get", "A"}, "--speaker-log: vx420-io sounds no speaker"},
        {{"--sim", "counter", "0", "--mode", "2", "--load", "1", "--mode", "3"},
         "--mode is given twice, as '2' and '3'"},
        {{"--sim", "--base", "768", "--base", "512", "get", "A"}, "--base is given twice, as '768' and '512'"},
        {{"--sim", "watch", "A", "--count"}, "--count needs a number of events"},
        {{"--sim", "--assume-unclaimed", "get", "A"}, "--assume-unclaimed is for real ports, not with --sim"},
    };
    for (const Case& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.err, "vx420-io: " + c.message + "\nTry 'vx420-io --help'.\n");
        EXPECT_EQ(r.out, "") << c.message;
    }
}

// On a clock that stands still every access is a microsecond after the one before: a read first
// looks for an empty bus (ports A to C, then counter 0's read-back: 5 us), so the count's last
// byte goes out at 7 us, clock 81 of 11.5 MHz loads it, and the read-back at 8 us comes at
// clock 92, eleven clocks on.
TEST(IoCommand, CountersReadInTheirOwnByteOrderAndBase)
{
    testing_support::ManualClock clock;
    io::IoEnvironment env;
    env.clock = &clock;
    struct Case {
        std::vector<const char*> args;
        std::string out;
    };
    const std::vector<Case> cases{
        {{"--sim", "counter", "0", "--mode", "2", "--load", "60000", "then", "counter", "0", "read"},
         "counter 0: 59989\n"},
        {{"--sim", "counter", "2", "--mode", "0", "--load", "1000", "--bcd", "then", "counter", "2", "read"},
         "counter 2: 989\n"},
        {{"--sim", "--format", "jsonl", "counter", "1", "--mode", "3", "--load", "100", "then", "counter", "1", "read"},
         "{\"bcd\":false,\"control\":118,\"counter\":1,\"load\":100,\"mode\":3}\n"
         "{\"access\":\"low-high\",\"bcd\":false,\"count\":78,\"counter\":1,\"mode\":3,\"null_count\":0,\"out\":1,"
         "\"raw\":78,\"status\":182}\n"},
    };
    for (const Case& c : cases) {
        const Result r = run(c.args, env);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(IoCommand, SetUsesBitSetResetForALineOfC)
{
    TempDir dir;
    const std::string trace = (dir.path / "trace.jsonl").string();
    const Result r = run({"--sim", "--trace", trace.c_str(), "set", "C.5=1", "then", "set", "C.5=0"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::pair<int, int>> writes;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        const nlohmann::json j = nlohmann::json::parse(line);
        if (j["dir"] == "out") writes.emplace_back(j["port"].get<int>(), j["value"].get<int>());
    }
    // The mode word makes C high an output; then bit 5 set (0x0B) and reset (0x0A), nothing else.
    EXPECT_EQ(writes, (std::vector<std::pair<int, int>>{{771, 0x93}, {771, 0x0B}, {771, 0x0A}}));
}

class IoRealPorts : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.paths.port = (dir.path / "port").string();
        env.paths.ioports = (dir.path / "ioports").string();
        env.paths.lockdown = (dir.path / "lockdown").string();
        env.paths.lock_dir = (dir.path / "lock").string();
        write(env.paths.port, std::string(0x400, '\0'));
        write(env.paths.ioports, "  0060-0060 : keyboard\n");
    }
    static void write(const std::string& path, const std::string& text)
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << text;
    }
    unsigned port(std::size_t address) { return static_cast<unsigned char>(read_file(env.paths.port).at(address)); }
    TempDir dir;
    io::IoEnvironment env;
};

// The stand-in port device is a plain file: a write lands at its address, a read gives it back.
TEST_F(IoRealPorts, OutputsAreKeptAcrossRunsThroughTheStateBesideTheLock)
{
    const Result first = run({"set", "A=0x55"}, env);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "");
    EXPECT_EQ(first.err, "vx420-io: new mode 0x8b: A out, B in, C in\n");
    EXPECT_EQ(port(0x303), 0x8Bu);
    EXPECT_EQ(port(0x300), 0x55u);
    EXPECT_EQ(read_file(dir.path / "lock" / "vx420-768.state"), "mode=0x8b latch=0x55,0x00,0x00\n");

    // The next run knows A is an output: the new mode word is followed by A's value again.
    write(env.paths.port, std::string(0x400, '\0'));
    const Result second = run({"set", "B=0x12"}, env);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err, "vx420-io: new mode 0x89: A out, B out, C in; written again: A=0x55\n");
    EXPECT_EQ(port(0x303), 0x89u);
    EXPECT_EQ(port(0x300), 0x55u);
    EXPECT_EQ(port(0x301), 0x12u);

    // Directions unchanged: no mode word at all.
    write(env.paths.port, std::string(0x400, '\0'));
    const Result third = run({"set", "B.7=1"}, env);
    EXPECT_EQ(third.err, "");
    EXPECT_EQ(port(0x303), 0x00u);
    EXPECT_EQ(port(0x301), 0x92u);

    // A state file that is not one this program writes counts for nothing, with one warning: the
    // ports are taken as inputs.
    const std::string state = (dir.path / "lock" / "vx420-768.state").string();
    for (const char* text : {"mode=0x89 latch=0x55,0x12\n", "mode=0xa9 latch=0x00,0x00,0x00\n", "garbage"}) {
        write(state, text);
        const Result r = run({"set", "A=1"}, env);
        EXPECT_EQ(r.err, "vx420-io: state file " + state +
                             " ignored (not a state this program writes): the ports are taken as inputs and the "
                             "next set writes the whole mode word\n"
                             "vx420-io: new mode 0x8b: A out, B in, C in\n")
            << text;
    }
}

// State files planted at the state's name, by a user without root's rights (in a folder that was
// theirs then and is root's now) or by root's own mistake. Each is ignored with one warning
// naming it and why, the next set writes its whole mode word (here making B alone an output,
// whatever the planted text said), and what a planted name leads to is left byte for byte.
TEST_F(IoRealPorts, APlantedStateIsIgnoredWithOneWarningAndTheModeWordWrittenWhole)
{
    const bool root = ::geteuid() == 0;
    const fs::path folder = dir.path / "lock";
    const fs::path state = folder / "vx420-768.state";
    const fs::path victim = dir.path / "victim";
    const std::string planted = "mode=0x8b latch=0xaa,0x00,0x00\n"; // A an output driving 0xAA
    struct Case {
        std::string name;
        bool by_user;
        std::function<std::string()> plant; // "" when planted
        std::string why;
    };
    const auto text_file = [&](std::string text, mode_t mode) {
        return [&, text, mode] {
            std::ofstream(state) << text;
            return ::chmod(state.c_str(), mode) == 0 ? "" : "chmod failed";
        };
    };
    std::vector<Case> cases{
        {"link", true, [&] { return ::symlink(victim.c_str(), state.c_str()) == 0 ? "" : "symlink failed"; },
         "a symbolic link"},
        {"FIFO", true, [&] { return ::mkfifo(state.c_str(), 0666) == 0 ? "" : "mkfifo failed"; },
         "a FIFO, not a regular file"},
        {"hard link", false, [&] { return ::link(victim.c_str(), state.c_str()) == 0 ? "" : "link failed"; },
         "a hard link (link count 2)"},
        {"0666", false, text_file(planted, 0666), "writable by others (mode 0666)"},
        {"long", false, text_file(planted + std::string(100, ' '), 0644), "longer than a state (131 bytes)"},
        {"two lines", false, text_file(planted + planted, 0644), "not a state this program writes"},
        {"pending", false, text_file("pending\n", 0644),
         "left pending by a program that ended while it wrote the board"},
    };
    if (root) cases.push_back({"another user's", true, text_file(planted, 0644), "owned by user 65534"});
    fs::permissions(dir.path, fs::perms::owner_all | fs::perms::others_exec); // for nobody to reach it
    for (const Case& c : cases) {
        fs::remove_all(folder);
        fs::create_directory(folder);
        ::chmod(folder.c_str(), 0755);
        write(victim.string(), planted);
        ::chmod(victim.c_str(), 0644);
        write(env.paths.port, std::string(0x400, '\0'));
        if (c.by_user && root) {
            ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
            const auto made = testing_support::run_unprivileged(c.plant);
            ASSERT_TRUE(made) << c.name;
            ASSERT_EQ(*made, "") << c.name;
            ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
        } else {
            ASSERT_EQ(c.plant(), "") << c.name;
        }
        const Result r = run({"set", "B=0x01"}, env);
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.err, "vx420-io: state file " + state.string() + " ignored (" + c.why +
                             "): the ports are taken as inputs and the next set writes the whole mode word\n"
                             "vx420-io: new mode 0x99: A in, B out, C in\n")
            << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(port(0x303), 0x99u) << c.name;
        EXPECT_EQ(port(0x300), 0x00u) << c.name << ": port A is never driven";
        EXPECT_EQ(port(0x301), 0x01u) << c.name;
        EXPECT_EQ(read_file(victim), planted) << c.name;
        EXPECT_EQ(read_file(state), "mode=0x99 latch=0x00,0x01,0x00\n") << c.name << ": the state anew";
        EXPECT_EQ(fs::status(victim).permissions(), fs::perms(0644)) << c.name;
    }

    // A directory cannot be replaced: the state cannot be marked, and the board is not touched.
    fs::remove_all(folder);
    fs::create_directories(state);
    ::chmod(folder.c_str(), 0755);
    write(env.paths.port, std::string(0x400, '\0'));
    const Result r = run({"set", "B=0x01"}, env);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "vx420-io: state file " + state.string() +
                         " ignored (a directory, not a regular file): the ports are taken as inputs and the next "
                         "set writes the whole mode word\n"
                         "vx420-io: cannot write " +
                         state.string() + ": Is a directory; the board is left as it was\n");
    EXPECT_EQ(read_file(env.paths.port), std::string(0x400, '\0'));
    EXPECT_TRUE(fs::is_empty(state));
}

// A port device that carries no access (a FIFO fails every pwrite, as a broken /dev/port fails
// with EIO): what the board holds is not known, so the state stays pending.
TEST_F(IoRealPorts, ASetWhoseAccessesFailLeavesTheStatePending)
{
    ASSERT_EQ(run({"set", "A=0x55"}, env).status, 0);
    fs::remove(env.paths.port);
    ASSERT_EQ(::mkfifo(env.paths.port.c_str(), 0600), 0);
    const Result r = run({"set", "B=0x12"}, env);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(read_file(dir.path / "lock" / "vx420-768.state"), "pending\n");
}

// On real ports the directions are what the state file beside the lock says, unknown without one.
TEST_F(IoRealPorts, InfoTakesTheDirectionsFromTheStateFile)
{
    const std::string lock = (dir.path / "lock" / "vx420-768.lock").string();
    const std::string state = (dir.path / "lock" / "vx420-768.state").string();
    const std::string held = "board at 768 (0x300): held by this vx420-io (PID " + std::to_string(getpid()) +
                             ") through " + lock + "; directions ";
    const Result unknown = run({"info", "A.0", "B.0"}, env);
    EXPECT_EQ(unknown.status, 0) << unknown.err;
    EXPECT_EQ(unknown.out, held + "unknown (no state in " + state +
                               ")\n"
                               "LINE  NAME   PORT PIN  DIRECTION VALUE\n"
                               "A.0   PA0    A    33   unknown   -\n"
                               "B.0   PB0    B    17   unknown   -\n");
    ASSERT_EQ(run({"set", "A=0x55"}, env).status, 0);
    const Result known = run({"info", "A.0", "A.1", "B.0"}, env);
    EXPECT_EQ(known.out, held + "from " + state +
                             "\n"
                             "LINE  NAME   PORT PIN  DIRECTION VALUE\n"
                             "A.0   PA0    A    33   out       1\n"
                             "A.1   PA1    A    35   out       0\n"
                             "B.0   PB0    B    17   in        -\n");
    const nlohmann::json doc = nlohmann::json::parse(run({"--format", "json", "info", "C"}, env).out)["info"];
    EXPECT_EQ(doc["holder"], nlohmann::json({{"pid", getpid()}, {"program", "vx420-io"}, {"lock", lock}}));
    EXPECT_EQ(doc["directions_from"], "state file");
    EXPECT_EQ(doc["lines"].size(), 8u);
}

TEST_F(IoRealPorts, ABoardInUseOrUnreachablePortsGiveStatusThree)
{
    platform::ioports::BoardLock held;
    std::string error;
    ASSERT_EQ(platform::ioports::BoardLock::take(768, "vx420dg", env.paths.lock_dir, held, &error),
              platform::ioports::LockResult::taken)
        << error;
    const Result busy = run({"get", "A"}, env);
    EXPECT_EQ(busy.status, 3);
    EXPECT_EQ(busy.err, "vx420-io: board at 768 is in use by PID " + std::to_string(getpid()) + " (vx420dg)\n");
    held.release();

    write(env.paths.ioports, "  0300-0307 : parport0\n");
    const Result claimed = run({"set", "A=1"}, env);
    EXPECT_EQ(claimed.status, 3);
    EXPECT_EQ(
        first_line(claimed.err).rfind("vx420-io: the I/O block 0x300-0x30F (768-783) is claimed by \"parport0\"", 0),
        0u)
        << claimed.err;
    EXPECT_EQ(read_file(env.paths.port), std::string(0x400, '\0')) << "nothing reaches the ports";
}

} // namespace
