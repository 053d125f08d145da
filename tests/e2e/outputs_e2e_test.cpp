// The side programs' outputs as a hostile local user and a full disk meet them: what another user
// planted in a sticky folder anyone may write is refused by a program with root's rights, every
// output that does not arrive is an error with its reason, a trace moved away is told, and a
// value echoed in a message never reaches the terminal as a control string.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "harness/pty_terminal.h"
#include "support/as_user.h"
#include "support/command.h"
#include "support/source_tree.h"

extern char** environ;

namespace {

using testing_support::build_path;
namespace fs = std::filesystem;

std::string contents(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

const std::string one_line_trace = "{\"t_us\":0,\"dir\":\"out\",\"port\":771,\"value\":128}\n";
const std::string small_help_source = "topic 0 left 6 top 3 width 20 height 2\npage\ntitle T\n|x\nend\n";

// Where standard output goes: a full device, nowhere (closed), or a pipe whose reader has gone
// (what `| head -c1` leaves once head has its byte).
enum class Sink { full, closed, reader_gone };

struct Ended {
    int status = -1; // exit status; -1 when it did not exit (a signal ended it)
    std::string err; // what it wrote to standard error
};

// Runs argv with standard output into sink and SIGPIPE as a shell leaves it (default).
Ended run_into(Sink sink, const std::vector<std::string>& argv)
{
    Ended ended;
    std::FILE* err = std::tmpfile();
    if (!err) return ended;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipe_fds[2] = {-1, -1};
    switch (sink) {
    case Sink::full: posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0); break;
    case Sink::closed: posix_spawn_file_actions_addclose(&actions, 1); break;
    case Sink::reader_gone:
        if (::pipe(pipe_fds) != 0) return ended;
        ::close(pipe_fds[0]);
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
        break;
    }
    posix_spawn_file_actions_adddup2(&actions, ::fileno(err), 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
    int raw = 0;
    if (spawned == 0 && ::waitpid(child, &raw, 0) == child && WIFEXITED(raw)) ended.status = WEXITSTATUS(raw);
    std::rewind(err);
    for (int c; (c = std::fgetc(err)) != EOF;) ended.err += static_cast<char>(c);
    std::fclose(err);
    return ended;
}

class OutputsE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(top.path.empty());
        write_file(top.path / "in.jsonl", one_line_trace);
        write_file(top.path / "src.help", small_help_source);
    }
    std::string at(const char* name) const { return (top.path / name).string(); }
    testing_support::TempDir top{"vx420-outputs"};
};

// Every program's data and --help output into a full device, a closed standard output and a
// pipe nobody reads any more: the error named, with the status the program's page gives for it.
TEST_F(OutputsE2E, OutputThatDoesNotArriveIsAnErrorWithItsReason)
{
    struct Case {
        std::vector<std::string> argv;
        int status;
    };
    const std::string trace = at("in.jsonl");
    const std::vector<Case> cases{
        {{build_path("vx420-io"), "--sim", "get", "A"}, 2},
        {{build_path("vx420-io"), "--sim", "--format", "json", "get", "A", "B"}, 2},
        {{build_path("vx420-io"), "--sim", "--format", "jsonl", "watch", "B.0"}, 2}, // ends: nobody reads
        {{build_path("vx420-io"), "--help"}, 2},
        {{build_path("vx420-trace"), "decode", trace}, 3},
        {{build_path("vx420-trace"), "replay", trace}, 3},
        {{build_path("vx420-trace"), "vcd", trace, "-o", "-"}, 3},
        {{build_path("vx420-trace"), "svg", trace, "-o", "-"}, 3},
        {{build_path("vx420-trace"), "--help"}, 3},
        {{build_path("vx420-helpc"), "--dump", build_path("VX420DG.F1")}, 1},
        {{build_path("vx420-helpc"), "--preview", build_path("VX420DG.F1"), "2"}, 1},
        {{build_path("vx420-helpc"), "--check", build_path("VX420DG.F1")}, 1},
        {{build_path("vx420-helpc"), "--help"}, 1},
        {{build_path("vx420-helpc"), "--version"}, 1},
        {{build_path("vx420-selftest"), "--help"}, 2},
        {{build_path("vx420-selftest"), "--version"}, 2},
        {{build_path("vx420dg-sim"), "--help"}, 1},
        {{build_path("vx420dg"), "--help"}, 1},
        {{build_path("vx420dg"), "--version"}, 1},
    };
    const struct {
        Sink sink;
        const char* reason;
    } sinks[] = {{Sink::full, "No space left on device"},
                 {Sink::closed, "standard output is not open for writing"},
                 {Sink::reader_gone, "Broken pipe"}};
    for (const Case& c : cases)
        for (const auto& s : sinks) {
            const Ended e = run_into(s.sink, c.argv);
            const std::string program = fs::path(c.argv[0]).filename().string();
            std::string shown;
            for (const std::string& a : c.argv) shown += a + " ";
            EXPECT_EQ(e.status, c.status) << shown << "into " << s.reason << ": " << e.err;
            EXPECT_NE(e.err.find(program + ": write error: " + s.reason + "\n"), std::string::npos)
                << shown << ": " << e.err;
        }
}

// A trace moved away while the program writes it: at the end the path names another file (or
// none), so the lines are not where the user will look. Told with their number, an output error.
TEST_F(OutputsE2E, ATraceMovedAwayWhileWrittenIsTold)
{
    const std::string lines = at("lines"), trace = at("trace.jsonl");
    write_file(lines, std::string(3, '\xFF'));
    int err_pipe[2];
    ASSERT_EQ(::pipe(err_pipe), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
    const std::vector<std::string> argv{
        build_path("vx420-io"), "--sim", "--lines", lines, "--trace", trace, "watch", "B.0", "--count", "1"};
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(err_pipe[1]);

    // "watch: B.0=1 at N us" on stderr: the watch is under way and the trace open.
    std::string err;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const auto read_some = [&] {
        pollfd p{err_pipe[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) return true;
        char buffer[512];
        const ssize_t n = ::read(err_pipe[0], buffer, sizeof buffer);
        if (n > 0) err.append(buffer, static_cast<std::size_t>(n));
        return n > 0;
    };
    while (err.find(" us\n") == std::string::npos && std::chrono::steady_clock::now() < deadline && read_some()) {}
    ASSERT_NE(err.find("watch: B.0=1 at "), std::string::npos) << err;
    fs::rename(trace, at("moved.jsonl"));
    write_file(lines, std::string("\xFF\xFE\xFF", 3)); // B.0 falls: the one event asked for
    while (read_some()) {}
    ::close(err_pipe[0]);
    int raw = 0;
    ASSERT_EQ(::waitpid(child, &raw, 0), child);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 2) << err;
    const std::string told = "vx420-io: trace file '" + trace + "' was moved or removed while it was written: its ";
    const std::size_t at_told = err.find(told);
    ASSERT_NE(at_told, std::string::npos) << err;
    const std::size_t number = at_told + told.size();
    const std::size_t count_end = err.find(" lines are lost there\n", number);
    ASSERT_NE(count_end, std::string::npos) << err;
    // Every line the file got is counted: the file, under its new name, has that many.
    const std::string moved = contents(at("moved.jsonl"));
    EXPECT_EQ(err.substr(number, count_end - number), std::to_string(std::count(moved.begin(), moved.end(), '\n')));
}

// A value echoed in a message: a terminal control string in it is shown escaped, never sent.
TEST_F(OutputsE2E, AControlStringInAnArgumentComesOutEscaped)
{
    const struct {
        std::string command, expected;
    } cases[] = {
        {build_path("vx420-io") + " $(printf '\\033]2;x\\007')", "'\\033]2;x\\007'"},
        {build_path("vx420-trace") + " decode $(printf 'a\\033[2Jb')", "a\\033[2Jb"},
        {build_path("vx420-helpc") + " --check $(printf 'c\\233d')", "c\\233d"},
        {build_path("vx420-selftest") + " --label $(printf '\\033c')", "\\033c"},
    };
    for (const auto& c : cases) {
        const testing_support::CommandResult r = testing_support::run_command(c.command + " 2>&1 >/dev/null");
        EXPECT_NE(r.output.find(c.expected), std::string::npos) << c.command << ": " << r.output;
        EXPECT_EQ(r.output.find('\033'), std::string::npos) << c.command << ": " << r.output;
        EXPECT_EQ(r.output.find('\x9B'), std::string::npos) << c.command << ": " << r.output;
    }
}

// What another user planted at an output's path in a sticky folder anyone may write: a program
// running as root neither follows it nor writes into it, whatever the kernel's own settings, and
// says which rule; the victim is left byte for byte. Root's own link and file there are used.
TEST_F(OutputsE2E, WhatAnotherUserPlantedInAStickyFolderIsNeitherFollowedNorWritten)
{
    // A folder for everyone, as /tmp is, beside root's victim.
    fs::permissions(top.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    const fs::path shared = top.path / "shared", victim = top.path / "victim";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string victims_bytes = "root's own file\n";
    const bool root = ::geteuid() == 0;

    struct Output {
        std::string option; // how the message names it, "" when by path alone
        std::function<std::vector<std::string>(const std::string&)> argv;
        int status;
    };
    const std::string in = at("in.jsonl"), source = at("src.help");
    const std::vector<Output> outputs{
        {"--trace: ",
         [](const std::string& p) {
             return std::vector<std::string>{build_path("vx420-selftest"), "--sim", "--trace", p};
         },
         2},
        {"--speaker-log: ",
         [](const std::string& p) {
             return std::vector<std::string>{build_path("vx420-selftest"), "--sim", "--speaker-log", p};
         },
         2},
        {"--trace: ",
         [](const std::string& p) {
             return std::vector<std::string>{build_path("vx420-io"), "--sim", "--trace", p, "get", "A"};
         },
         2},
        {"",
         [&](const std::string& p) {
             return std::vector<std::string>{build_path("vx420-trace"), "vcd", in, "-o", p};
         },
         3},
        {"",
         [&](const std::string& p) {
             return std::vector<std::string>{build_path("vx420-trace"), "svg", in, "-o", p};
         },
         3},
        {"",
         [&](const std::string& p) {
             return std::vector<std::string>{build_path("vx420-helpc"), source, "-o", p, "--allow-missing-topics"};
         },
         1},
        {"--lines ",
         [](const std::string& p) {
             return std::vector<std::string>{build_path("vx420-io"), "--sim", "--lines", p, "set", "A=0x55"};
         },
         2},
    };

    const std::string whose = " in a sticky folder anyone may write, neither this program's user's nor the folder "
                              "owner's: ";
    const std::string link_rule =
        "a symbolic link of user 65534" + whose + "it is not followed (the protected_symlinks rule)";
    struct Planting {
        const char* what;
        bool by_nobody;
        std::function<void(const fs::path& out)> plant; // out: shared/out
        std::string path;                               // the output named, relative to shared
        std::string refusal;                            // empty: written; else entry + ": " + rule
        std::function<void(const fs::path& out)> then_by_root = {};
        bool named_with_option = true; // the refusal follows "--trace: ", as the checks before the open say
    };
    const std::vector<Planting> plantings{
        {"a link to root's file", true, [&](const fs::path& out) { fs::create_symlink(victim, out); }, "out",
         "out: " + link_rule},
        {"a link on the way", true, [&](const fs::path&) { fs::create_directory_symlink(top.path, shared / "dir"); },
         "dir/victim", "dir: " + link_rule},
        {"a file of another user", true, [](const fs::path& out) { write_file(out, "theirs\n"); }, "out",
         "out: a file of user 65534" + whose + "it is not written (the protected_regular rule)"},
        {"a FIFO of another user", true, [](const fs::path& out) { ::mkfifo(out.c_str(), 0666); }, "out",
         "out: a FIFO of user 65534" + whose + "it is not opened (the protected_fifos rule)"},
        {"a hard link to root's file", false, [&](const fs::path& out) { fs::create_hard_link(victim, out); }, "out",
         "out: a file with 2 names in a sticky folder anyone may write, it is not written, as that would write the "
         "file its other names have (the protected_hardlinks rule)"},
        {"root's link to another user's file", true,
         [&](const fs::path&) { write_file(shared / "theirs", "theirs\n"); }, "out",
         "theirs: a file of user 65534" + whose + "it is not written (the protected_regular rule)",
         [&](const fs::path& out) { fs::create_symlink(shared / "theirs", out); }, false},
        {"root's own link", false, [&](const fs::path& out) { fs::create_symlink(top.path / "own", out); }, "out", ""},
        {"root's own file", false, [](const fs::path& out) { write_file(out, "old\n"); }, "out", ""},
    };

    for (const Planting& p : plantings) {
        // Another user's plantings and the rules only a program with more rights than its user
        // keeps need the test to be root (it makes itself nobody to plant).
        if (!root && (p.by_nobody || !p.refusal.empty())) continue;
        for (const Output& o : outputs) {
            for (const auto& entry : fs::directory_iterator(shared)) fs::remove(entry.path());
            write_file(victim, victims_bytes);
            write_file(top.path / "own", "old\n");
            const fs::path out = shared / "out";
            if (p.by_nobody) {
                ASSERT_TRUE(testing_support::run_unprivileged([&] {
                    p.plant(out);
                    return std::string();
                })) << p.what;
            } else {
                p.plant(out);
            }
            if (p.then_by_root) p.then_by_root(out);
            const fs::path named = shared / p.path;
            const std::string before = fs::is_fifo(fs::symlink_status(out)) ? "" : contents(named);
            std::string command = "timeout 20";
            for (const std::string& a : o.argv(named.string())) command += " " + testing_support::shell_quoted(a);
            const testing_support::CommandResult r = testing_support::run_command(command + " 2>&1");
            const std::string shown = std::string(p.what) + ", " + command;
            if (p.refusal.empty()) {
                EXPECT_EQ(r.status, 0) << shown << ": " << r.output;
                EXPECT_NE(contents(named), "old\n") << shown;
                continue;
            }
            EXPECT_EQ(r.status, o.status) << shown << ": " << r.output;
            EXPECT_NE(r.output.find((p.named_with_option ? o.option : "") + shared.string() + "/" + p.refusal),
                      std::string::npos)
                << shown << ": " << r.output;
            EXPECT_EQ(contents(victim), victims_bytes) << shown;
            if (!fs::is_fifo(fs::symlink_status(out))) {
                EXPECT_EQ(contents(named), before) << shown;
            }
        }
    }
}

} // namespace
