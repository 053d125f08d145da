// `cmake --install` into a temporary prefix: every file where a Debian tool has it, with the
// modes it must have whatever the umask, the installed simulator started from another directory
// finds its help file, the selftest runs from there, and the completions offer the options.
#include "harness/pty_terminal.h"

#include "support/command.h"
#include "support/source_tree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using testing_support::CommandResult;
using testing_support::run_command;
using testing_support::TempDir;

namespace {

std::string sh_arg(const fs::path& p) { return testing_support::shell_quoted(p.string()); }

class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        prefix = new TempDir("vx420-install");
        // Under a umask that would leave folders unreadable to others, had the install not set
        // their modes itself.
        const CommandResult r = run_command("umask 027 && " + std::string(VX420_CMAKE) + " --install " +
                                            sh_arg(VX420_BUILD_DIR) + " --prefix " + sh_arg(prefix->path) + " 2>&1");
        install_status = r.status;
        install_output = r.output;
    }
    static void TearDownTestSuite()
    {
        delete prefix;
        prefix = nullptr;
    }
    void SetUp() override { ASSERT_EQ(install_status, 0) << install_output; }

    static fs::path at(const std::string& relative) { return prefix->path / relative; }

    static inline TempDir* prefix = nullptr;
    static inline int install_status = -1;
    static inline std::string install_output;
};

TEST_F(Installed, EveryFileLiesWhereADebianToolHasIt)
{
    const char* expected[] = {
        "bin/vx420dg-sim",
        "sbin/vx420dg", // only root can use it
        "bin/vx420-helpc",
        "bin/vx420-selftest",
        "bin/vx420-io",
        "bin/vx420-trace",
        "share/vx420dg/VX420DG.F1",
        "share/man/man1/vx420dg-sim.1.gz",
        "share/man/man8/vx420dg.8.gz", // only root can use it
        "share/man/man1/vx420-helpc.1.gz",
        "share/man/man1/vx420-selftest.1.gz",
        "share/man/man1/vx420-io.1.gz",
        "share/man/man1/vx420-trace.1.gz",
        "share/bash-completion/completions/vx420dg-sim",
        "share/bash-completion/completions/vx420dg",
        "share/bash-completion/completions/vx420-helpc",
        "share/bash-completion/completions/vx420-selftest",
        "share/bash-completion/completions/vx420-io",
        "share/bash-completion/completions/vx420-trace",
        "share/doc/vx420dg/guide.md.gz",
        "share/doc/vx420dg/vx420dg.help.gz",
        "share/doc/vx420dg/changelog.gz",
        "share/doc/vx420dg/screens/main_menu.svg", // where the installed guide shows them
        "share/doc/vx420dg/trace/digital_io.svg",
    };
    for (const char* relative : expected) EXPECT_TRUE(fs::is_regular_file(at(relative))) << relative;
    // The Python module where Debian's Python 3 finds it, and its example beside the guide.
    for (const char* relative :
         {"lib/python3/dist-packages/vx420/__init__.py", "share/doc/vx420dg/examples/test_station.py"})
        EXPECT_EQ(fs::is_regular_file(at(relative)), VX420_INSTALLS_PYTHON != 0) << relative;
    EXPECT_EQ(fs::is_regular_file(at("share/doc/vx420dg/LICENSE")), VX420_INSTALLS_LICENSE != 0);
    // The developers' README stays in the source tree.
    EXPECT_FALSE(fs::exists(at("share/doc/vx420dg/README.md")));
    EXPECT_FALSE(fs::exists(at("share/doc/vx420dg/doc")));
    for (const std::string& program : testing_support::installed_programs())
        EXPECT_TRUE(fs::is_regular_file(at(testing_support::install_folder(program) + "/" + program))) << program;
    // Every folder 0755, every file 0644, the executables 0755.
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(prefix->path)) {
        const fs::perms mode = e.status().permissions();
        const bool in_bin = e.path().parent_path() == at("bin") || e.path().parent_path() == at("sbin");
        const fs::perms expected_mode = e.is_directory() || in_bin ? fs::perms(0755) : fs::perms(0644);
        EXPECT_EQ(mode, expected_mode) << e.path() << " is " << std::oct << static_cast<int>(mode);
    }
    // The pages are the ones in the source tree, compressed; the help file is the one built.
    const CommandResult page = run_command("gzip -dc " + sh_arg(at("share/man/man1/vx420dg-sim.1.gz")) + " | cmp - " +
                                           sh_arg(testing_support::source_path("doc/man/vx420dg-sim.1")));
    EXPECT_EQ(page.status, 0) << page.output;
    const CommandResult help = run_command("cmp " + sh_arg(at("share/vx420dg/VX420DG.F1")) + " " +
                                           sh_arg(testing_support::build_path("VX420DG.F1")));
    EXPECT_EQ(help.status, 0) << help.output;
}

TEST_F(Installed, SimulatorStartedElsewhereFindsItsHelpFile)
{
    TempDir elsewhere; // no help file here, none beside bin/vx420dg-sim: only ../share/vx420dg
    ASSERT_FALSE(fs::exists(at("bin/VX420DG.F1")));
    testing_support::PtyTerminal t;
    testing_support::Launch launch;
    launch.argv = {at("bin/vx420dg-sim").string()};
    launch.cwd = elsewhere.path.string();
    std::string error;
    ASSERT_TRUE(t.start(launch, &error)) << error;
    ASSERT_TRUE(t.wait_for_text(32, 5, " Set Base Address ", 15s)) << t.dump();
    t.send_key(VTERM_KEY_DOWN);
    t.send_key(VTERM_KEY_DOWN);
    t.send_key(VTERM_KEY_ENTER);
    ASSERT_TRUE(t.wait_for_text(72, 1, " at 768", 10s)) << t.dump();
    t.send_key(static_cast<VTermKey>(VTERM_KEY_FUNCTION(1)));
    // Topic 2, the help of the main menu's first item.
    ASSERT_TRUE(t.wait_for_text(30, 4, "HELP: The VX420 Board", 5s)) << t.dump();
    EXPECT_TRUE(t.running());
}

TEST_F(Installed, SelftestRunsFromAnotherDirectory)
{
    TempDir elsewhere;
    const CommandResult r = run_command("cd " + sh_arg(elsewhere.path) + " && " + sh_arg(at("bin/vx420-selftest")) +
                                        " --sim --loopback --plug loopback --tests loopback 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.substr(r.output.find('\n') + 1), "loopback: PASS\nPASS\n") << r.output;
}

TEST_F(Installed, CompletionsOfferTheOptionsAndTheirValues)
{
    TempDir work;
    std::ofstream(work.path / "p2.bin") << "abc";
    std::ofstream(work.path / "my lines.bin") << "abc";
    std::ofstream(work.path / "other.txt") << "x";
    struct Case {
        const char* program;
        const char* words;    // the command line so far (bash words); the last word is completed
        const char* expected; // one line per completion, then "(filenames)" when bash is to
                              // treat them as file names (quoting a space as it inserts one)
    };
    const Case cases[] = {
        {"vx420dg-sim", "vx420dg-sim --li", "--lines"},
        {"vx420dg-sim", "vx420dg-sim --no", "--no-board"},
        {"vx420dg-sim", "vx420dg-sim --lines p2", "p2.bin\n(filenames)"},
        {"vx420dg-sim", "vx420dg-sim --trace p", "p2.bin\n(filenames)"},
        {"vx420dg-sim", "vx420dg-sim --lines my", "my lines.bin\n(filenames)"}, // one word, space and all
        {"vx420dg-sim", "vx420dg-sim --board-at 10", "1008"},
        {"vx420dg", "vx420dg --tr", "--trace"},
        {"vx420-helpc", "vx420-helpc --du", "--dump"},
        {"vx420-helpc", "vx420-helpc --preview o", "other.txt\n(filenames)"},
        // The simulator's options only after --sim, with their values.
        {"vx420-selftest", "vx420-selftest --lo", ""},
        {"vx420-selftest", "vx420-selftest --sim --lo", "--loopback"},
        {"vx420-selftest", "vx420-selftest --sim --loopback --st", "--stuck"},
        {"vx420-selftest", "vx420-selftest --sim --speaker-log my", "my lines.bin\n(filenames)"},
        {"vx420-selftest", "vx420-selftest --sim --tr", "--trace"},
        {"vx420-selftest", "vx420-selftest --plug ''", "loopback"},
        {"vx420-selftest", "vx420-selftest --tests ''", "counters\nloopback"},
        {"vx420-selftest", "vx420-selftest --tests counters,", "counters,loopback"},
        {"vx420-selftest", "vx420-selftest --tests loopback,c", "loopback,counters"},
        {"vx420-selftest", "vx420-selftest --format j", "json\njsonl\njunit"},
        {"vx420-selftest", "vx420-selftest --base 52", "528"},
        {"vx420-io", "vx420-io --sim wa", "watch"},
        {"vx420-io", "vx420-io --format js", "json\njsonl"},
        {"vx420-io", "vx420-io counter 0 --veri", "--verify"},
        {"vx420-io", "vx420-io --sim --dead", "--dead-counter"},
        {"vx420-io", "vx420-io --sim --spea", ""}, // vx420-io refuses the simulator's speaker log
        // vx420-trace's first argument is its command, the ones after it files; an option's
        // value is no argument.
        {"vx420-trace", "vx420-trace ''", "decode\nvcd\nreplay\nsvg\nsummary"},
        {"vx420-trace", "vx420-trace --base 768 r", "replay"},
        {"vx420-trace", "vx420-trace -o out.vcd v", "vcd"},
        {"vx420-trace", "vx420-trace decode o", "other.txt\n(filenames)"},
        {"vx420-trace", "vx420-trace vcd p2.bin --lines-o", "--lines-only"},
        {"vx420-io", "vx420-io -",
         "--assume-unclaimed\n--base\n--bcd\n--count\n--dir\n--edge\n--format\n--help\n"
         "--interval\n--load\n--mode\n--plug\n--require-board\n--sim\n--timeout\n--trace\n"
         "--verify\n--version\n-V\n-h"},
        // The words of a command: its lines, a counter and its verbs, the values of its options.
        {"vx420-io", "vx420-io --format json ''", "get\nset\nwatch\ninfo\ncounter"},
        {"vx420-io", "vx420-io get ''", "A\nB\nC\nCl\nCh"},
        {"vx420-io", "vx420-io get B.", "B.0\nB.1\nB.2\nB.3\nB.4\nB.5\nB.6\nB.7"},
        {"vx420-io", "vx420-io watch A C", "C\nCl\nCh"},
        {"vx420-io", "vx420-io get A then c", "counter"},
        {"vx420-io", "vx420-io counter ''", "0\n1\n2"},
        {"vx420-io", "vx420-io counter 1 r", "read"},
        {"vx420-io", "vx420-io counter 1 --mode ''", "0\n1\n2\n3\n4\n5"},
        {"vx420-io", "vx420-io counter 1 --load ''", ""},
        {"vx420-io", "vx420-io set A=1 --dir A=out,C",
         "A=out,C=out\nA=out,C=in\nA=out,Cl=out\nA=out,Cl=in\n"
         "A=out,Ch=out\nA=out,Ch=in"},
        {"vx420-io", "vx420-io watch B --edge r", "rising"},
    };
    for (const Case& c : cases) {
        const fs::path script = work.path / "complete.sh";
        // compopt acts only inside a completion bash itself runs: here it says what it was asked.
        std::ofstream(script) << "cd " << sh_arg(work.path) << "\n"
                              << "compopt() { [[ $* == '-o filenames' ]] && filenames=1; }\n"
                              << "source " << sh_arg(at(std::string("share/bash-completion/completions/") + c.program))
                              << "\nCOMP_WORDS=(" << c.words << ")\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                              << "$(complete -p " << c.program << " | sed -E 's/.* -F ([^ ]+) .*/\\1/')\n"
                              << "printf '%s\\n' \"${COMPREPLY[@]}\"\n"
                              << "[[ -z $filenames ]] || echo '(filenames)'\n";
        const CommandResult r = run_command("bash " + sh_arg(script) + " 2>&1");
        EXPECT_EQ(r.status, 0) << c.words << "\n" << r.output;
        EXPECT_EQ(r.output, std::string(c.expected) + "\n") << c.words;
    }
}

} // namespace
