// The command-line rules every executable shares, run through the built programs: each line's
// exit status and the one message it prints first.
#include "support/command.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Each row is one whole shell command together with the result it must give. The test's loop puts
// the build directory in front, so line has to begin with an executable's name, and first_line is
// compared for equality rather than as a prefix, so a row must spell out the full message.
struct Case {
    std::string line; // program and arguments, as a shell reads them
    int status;
    std::string first_line; // of stdout and stderr together
};

// Without a newline find gives npos and substr then returns the whole text, so one unterminated
// line and empty output both work.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(CommandLines, TheSameRulesInEveryExecutable)
{
    std::string accents;
    for (int k = 0; k < 90; ++k) accents += "\u00E9";
    std::string shown;
    for (int k = 0; k < 80; ++k) shown += "\u00E9";
    const std::string file_hint = " (to mean a file of that name, give ";
    const std::vector<Case> cases = {
        // A value that is one of the program's options.
        {"vx420dg-sim --speaker-log --loopback", 2,
         "vx420dg-sim: --speaker-log needs a file; --loopback is an option" + file_hint +
             "--speaker-log=./--loopback)"},
        {"vx420-selftest --sim --speaker-log --loopback --plug loopback", 2,
         "vx420-selftest: --speaker-log needs a file; --loopback is an option" + file_hint +
             "--speaker-log=./--loopback)"},
        {"vx420dg --trace --assume-unclaimed", 2,
         "vx420dg: --trace needs a file; --assume-unclaimed is an option" + file_hint +
             "--trace=./--assume-unclaimed)"},
        {"vx420-helpc src -o --check", 2,
         "vx420-helpc: -o needs a file; --check is an option" + file_hint + "-o=./--check)"},
        {"vx420-selftest --sim --clock --chained", 2,
         "vx420-selftest: --clock needs a clock rate; --chained is an option"},
        // A flag given a value, even an empty one.
        {"vx420dg-sim --no-board=", 2, "vx420dg-sim: --no-board takes no value"},
        {"vx420dg --assume-unclaimed=1", 2, "vx420dg: --assume-unclaimed takes no value"},
        {"vx420-selftest --sim=yes", 2, "vx420-selftest: --sim takes no value"},
        {"vx420-helpc --help=1", 2, "vx420-helpc: --help takes no value"},
        // Contradictions.
        {"vx420dg-sim --stuck A.1=0 --stuck A.1=1", 2, "vx420dg-sim: --stuck: line A.1 is given stuck at both 0 and 1"},
        {"vx420-selftest --sim --short A.1=A.1", 2,
         "vx420-selftest: --short: line A.1 cannot be shorted to itself; name two lines, e.g. B.1=B.2"},
        {"vx420-selftest --sim --format text --format json", 2,
         "vx420-selftest: --format is given twice, as 'text' and 'json'"},
        {"vx420dg-sim --board-at 768 --board-at=0x310", 2,
         "vx420dg-sim: --board-at is given twice, as '768' and '0x310'"},
        {"vx420dg --trace a --trace b", 2, "vx420dg: --trace is given twice, as 'a' and 'b'"},
        {"vx420-helpc --check a --check a", 2, "vx420-helpc: --check is given twice"},
        {"vx420-trace decode t --format text --format=jsonl", 2,
         "vx420-trace: --format is given twice, as 'text' and 'jsonl'"},
        {"vx420-trace replay t --sim --stuck A.1=0 --stuck A.1=1", 2,
         "vx420-trace: --stuck: line A.1 is given stuck at both 0 and 1"},
        {"vx420-trace svg t -o=./--signals --signals", 2, "vx420-trace: --signals needs a list of lines"},
        // Cut by characters, counted in characters.
        {"vx420dg-sim --clock " + accents, 2,
         "vx420dg-sim: --clock: '" + shown + "'... (90 characters) is not a clock rate (1 to 1000000000 Hz)"},
        // --opt=value reads as --opt value everywhere; ./--loopback is a file.
        {"vx420-helpc --check=./none.F1", 1, "./none.F1: cannot be read"},
        {"vx420-helpc --preview=./none.F1 3", 1, "./none.F1: cannot be read"},
        {"vx420-selftest --sim --loopback --plug=loopback --tests=loopback --speaker-log=./--loopback --format=text "
         "--quiet",
         0, "PASS"},
    };
    char pattern[] = "/tmp/vx420-command-lines-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr) << "no temporary folder in /tmp: " << std::strerror(errno);
    const std::string dir = pattern;
    for (const Case& c : cases) {
        const auto run = testing_support::run_command("cd " + dir + " && " + std::string(VX420_BUILD_DIR) + "/" +
                                                      c.line + " </dev/null 2>&1");
        EXPECT_EQ(run.status, c.status) << c.line << "\n" << run.output;
        EXPECT_EQ(first_line(run.output), c.first_line) << c.line;
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/--loopback")) << "the speaker log by its ./ name";
    std::filesystem::remove_all(dir);
}

} // namespace
