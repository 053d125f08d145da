// vx420dg-sim and the files it is told to write: a --lines path that cannot serve stops it
// before the screen, a run without a terminal leaves existing files alone, and a trace that
// could not be written whole is named at the end with exit status 1.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness/pty_terminal.h"
#include "support/command.h"

namespace {

using namespace std::chrono_literals;
using testing_support::build_path;
using testing_support::ExitStatus;
using testing_support::Launch;
using testing_support::PtyTerminal;
namespace fs = std::filesystem;

struct Finished {
    int status = -1;    // the exit code, -1 when it did not exit
    std::string output; // stdout and stderr
};

// Runs vx420dg-sim with args in a new session, without a controlling terminal.
Finished run_without_terminal(const std::vector<std::string>& args)
{
    std::string command = "setsid -w " + build_path("vx420dg-sim");
    for (const std::string& a : args) command += " '" + a + "'";
    command += " </dev/null 2>&1";
    const testing_support::CommandResult r = testing_support::run_command(command);
    return {r.status, r.output};
}

std::string read_file(const fs::path& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

class LogFilesE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/vx420-e2e-files-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// The lines file, the trace and the tone log are judged before the terminal and before any file
// is opened: a FIFO (which would hold the program in open()), a directory or a device is no log
// file, and two options naming one file would mix or lose their lines.
TEST_F(LogFilesE2E, AFilePathThatCannotServeStopsBeforeAnythingElse)
{
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    const std::string d = dir.string();
    // A character device: root makes one of its own; a user who may not (a package's build
    // user) takes the system's.
    const std::string null =
        ::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? d + "/null" : "/dev/null";
    const std::string same = d + "/same", also = d + "/also";
    std::ofstream(same) << "kept\n";
    fs::create_hard_link(same, also);
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    const std::vector<Case> cases{
        {{"--lines", d + "/none/p2.bin"},
         "vx420dg-sim: --lines " + d + "/none/p2.bin: its folder " + d + "/none: No such file or directory\n"},
        {{"--lines", d + "/folder"}, "vx420dg-sim: --lines " + d + "/folder: is a directory, not a regular file\n"},
        {{"--lines", d + "/fifo"}, "vx420dg-sim: --lines " + d + "/fifo: is a FIFO, not a regular file\n"},
        {{"--lines", null}, "vx420dg-sim: --lines " + null + ": is a character device, not a regular file\n"},
        {{"--trace", d + "/fifo"},
         "vx420dg-sim: --trace: " + d + "/fifo: is a FIFO, not a regular file; it is left alone\n"},
        {{"--speaker-log", d + "/fifo"},
         "vx420dg-sim: --speaker-log: " + d + "/fifo: is a FIFO, not a regular file; it is left alone\n"},
        {{"--trace", d + "/folder"},
         "vx420dg-sim: --trace: " + d + "/folder: is a directory, not a regular file; it is left alone\n"},
        {{"--speaker-log", null},
         "vx420dg-sim: --speaker-log: " + null + ": is a character device, not a regular file; it is left alone\n"},
        {{"--trace", same, "--speaker-log", same},
         "vx420dg-sim: --trace and --speaker-log name the same file '" + same + "'; each needs its own\n"},
        {{"--speaker-log", same, "--lines", also},
         "vx420dg-sim: --speaker-log and --lines name the same file '" + also + "'; each needs its own\n"},
    };
    for (const Case& c : cases) {
        // Checked before the terminal: the message is the one line, not "no terminal".
        const Finished f = run_without_terminal(c.args);
        EXPECT_EQ(f.status, 1) << c.args[1];
        EXPECT_EQ(f.output, c.expected) << c.args[1];
    }
    EXPECT_EQ(read_file(same), "kept\n");
    EXPECT_EQ(fs::status(dir / "fifo").type(), fs::file_type::fifo);
    EXPECT_EQ(fs::status(null).type(), fs::file_type::character);
}

TEST_F(LogFilesE2E, WithoutATerminalExistingFilesAreLeftAlone)
{
    const fs::path trace = dir / "t.jsonl", tones = dir / "tones.log";
    std::ofstream(trace) << "an earlier trace\n";
    std::ofstream(tones) << "1 440\n";
    const Finished f = run_without_terminal({"--trace", trace.string(), "--speaker-log", tones.string()});
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.output.rfind("vx420dg-sim: no terminal", 0), 0u) << f.output;
    EXPECT_EQ(read_file(trace), "an earlier trace\n");
    EXPECT_EQ(read_file(tones), "1 440\n");
    EXPECT_FALSE(fs::exists(dir / "new.jsonl"));
    run_without_terminal({"--trace", (dir / "new.jsonl").string()});
    EXPECT_FALSE(fs::exists(dir / "new.jsonl")) << "no file is created either";
}

TEST_F(LogFilesE2E, ALogFileThatCannotBeCreatedIsNamedWithTheReasonBeforeTheScreen)
{
    const std::string missing = (dir / "none/x").string();
    struct Case {
        std::string option;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"--speaker-log", "vx420dg-sim: cannot write speaker log " + missing + ": No such file or directory"},
        {"--trace", "vx420dg-sim: cannot write trace file '" + missing + "': No such file or directory"},
    };
    for (const Case& c : cases) {
        PtyTerminal t;
        Launch l{.argv = {build_path("vx420dg-sim"), c.option, missing}};
        l.columns = 200; // the whole line on one row
        ASSERT_TRUE(t.start(l));
        ExitStatus s;
        ASSERT_TRUE(t.wait_exit(&s, 10s)) << t.dump();
        EXPECT_EQ(testing_support::describe(s), "exit 1") << c.option;
        EXPECT_EQ(t.text(1, 1, static_cast<int>(c.expected.size()) + 1), c.expected + " ") << c.option;
        EXPECT_FALSE(t.on_alternate_screen()) << "the screen was never taken";
    }
}

TEST_F(LogFilesE2E, ATraceThatCouldNotBeWrittenIsNamedAndTheStatusIsOne)
{
    // A file size limit stands in for a full disk: past it every write fails with EFBIG (the
    // signal it would raise is ignored, as a program that handles its write errors has it).
    char pattern[] = "/tmp/vx420-fsize-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    const std::string file = dir + "/trace.jsonl";
    PtyTerminal t;
    Launch l{
        .argv = {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 0; exec " + build_path("vx420dg-sim") + " --trace " + file}};
    std::string error;
    ASSERT_TRUE(t.start(l, &error)) << error;
    ASSERT_TRUE(t.wait_for_text(1, 25, " Esc-Exit Program", 15s)) << t.dump();
    t.send_key(VTERM_KEY_ENTER);
    ASSERT_TRUE(t.wait_for_text(1, 25, " F1-Help", 5s)) << t.dump();
    t.send_char('O');
    ASSERT_TRUE(t.wait_for_text(14, 9, " Port A      IN", 5s)) << t.dump();
    t.send_char('G'); // the live screen reads the ports: trace lines
    ASSERT_TRUE(t.wait_for_text(48, 3, "Port A:", 5s)) << t.dump();
    t.send_char('c', VTERM_MOD_CTRL);
    ExitStatus s;
    ASSERT_TRUE(t.wait_exit(&s, 10s)) << t.dump();
    EXPECT_EQ(testing_support::describe(s), "exit 1");
    const std::string out = t.raw_output();
    const std::string named = "vx420dg-sim: trace file '" + file + "' is incomplete: File too large (0 of ";
    EXPECT_NE(out.find(named), std::string::npos) << t.dump();
    EXPECT_FALSE(t.on_alternate_screen());
    std::filesystem::remove_all(dir);
}

} // namespace
