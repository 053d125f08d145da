// `cmake --install` into a temporary prefix: every file where a Debian tool has it, the
// installed simulator started from another directory finds its help file, the selftest runs
// from there, the completions offer the options, and the package cpack makes passes lintian
// without errors.
#include "harness/pty_terminal.h"

#include "support/command.h"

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

namespace {

std::string sh_arg(const fs::path& p) { return testing_support::shell_quoted(p.string()); }

// A fresh directory, removed with everything in it at the end of the test.
struct TempDir {
    fs::path path;
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "vx420-install-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        prefix = new TempDir;
        const CommandResult r = run_command(std::string(VX420_CMAKE) + " --install " + sh_arg(VX420_BUILD_DIR) + " --prefix " +
                                  sh_arg(prefix->path) + " 2>&1");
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
        "bin/vx420dg",
        "bin/vx420-helpc",
        "bin/vx420-selftest",
        "bin/vx420-io",
        "bin/vx420-trace",
        "share/vx420dg/VX420DG.F1",
        "share/man/man1/vx420dg-sim.1.gz",
        "share/man/man1/vx420dg.1.gz",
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
        "share/doc/vx420dg/README.md",
        "share/doc/vx420dg/vx420dg.help",
        "share/doc/vx420dg/copyright",
        "share/doc/vx420dg/changelog.gz",
        "share/doc/vx420dg/doc/screens/main_menu.svg", // where the installed README shows it
        "share/doc/vx420dg/doc/trace/digital_io.svg",
    };
    for (const char* relative : expected) EXPECT_TRUE(fs::is_regular_file(at(relative))) << relative;
    for (const char* program : {"vx420dg-sim", "vx420dg", "vx420-helpc", "vx420-selftest", "vx420-io", "vx420-trace"}) {
        const auto perms = fs::status(at(std::string("bin/") + program)).permissions();
        EXPECT_NE(perms & fs::perms::others_exec, fs::perms::none) << program << " is executable";
    }
    // The pages are the ones in the source tree, compressed; the help file is the one built.
    const CommandResult page = run_command("gzip -dc " + sh_arg(at("share/man/man1/vx420dg-sim.1.gz")) + " | cmp - " +
                         sh_arg(harness::source_path("doc/man/vx420dg-sim.1")));
    EXPECT_EQ(page.status, 0) << page.output;
    const CommandResult help = run_command("cmp " + sh_arg(at("share/vx420dg/VX420DG.F1")) + " " + sh_arg(harness::build_path("VX420DG.F1")));
    EXPECT_EQ(help.status, 0) << help.output;
}

TEST_F(Installed, SimulatorStartedElsewhereFindsItsHelpFile)
{
    TempDir elsewhere; // no help file here, none beside bin/vx420dg-sim: only ../share/vx420dg
    ASSERT_FALSE(fs::exists(at("bin/VX420DG.F1")));
    harness::PtyTerminal t;
    harness::Launch launch;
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
    EXPECT_EQ(r.output, "loopback: PASS\nPASS\n");
}

TEST_F(Installed, CompletionsOfferTheOptionsAndFileNamesWhereAFileIsAsked)
{
    TempDir work;
    std::ofstream(work.path / "p2.bin") << "abc";
    std::ofstream(work.path / "other.txt") << "x";
    struct Case {
        const char* program;
        const char* words; // the command line so far; the last word is completed
        const char* expected;
    };
    const Case cases[] = {
        {"vx420dg-sim", "vx420dg-sim --li", "--lines"},
        {"vx420dg-sim", "vx420dg-sim --no", "--no-board"},
        {"vx420dg-sim", "vx420dg-sim --lines p2", "p2.bin"},
        {"vx420dg-sim", "vx420dg-sim --trace p", "p2.bin"},
        {"vx420dg", "vx420dg --tr", "--trace"},
        {"vx420-helpc", "vx420-helpc --du", "--dump"},
        {"vx420-io", "vx420-io --sim wa", "watch"},
        {"vx420-io", "vx420-io --format js", "json\njsonl"},
        {"vx420-io", "vx420-io counter 0 --veri", "--verify"},
    };
    for (const Case& c : cases) {
        const fs::path script = work.path / "complete.sh";
        std::ofstream(script) << "cd " << sh_arg(work.path) << "\n"
                              << "source " << sh_arg(at(std::string("share/bash-completion/completions/") + c.program))
                              << "\nCOMP_WORDS=(" << c.words << ")\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                              << "$(complete -p " << c.program << " | sed -E 's/.* -F ([^ ]+) .*/\\1/')\n"
                              << "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
        const CommandResult r = run_command("bash " + sh_arg(script) + " 2>&1");
        EXPECT_EQ(r.status, 0) << c.words << "\n" << r.output;
        EXPECT_EQ(r.output, std::string(c.expected) + "\n") << c.words;
    }
}

TEST(DebianPackage, CpackMakesAPackageLintianAccepts)
{
    TempDir out;
    const CommandResult pack = run_command(std::string(VX420_CPACK) + " -G DEB -B " + sh_arg(out.path) + " --config " +
                         sh_arg(harness::build_path("CPackConfig.cmake")) + " 2>&1");
    ASSERT_EQ(pack.status, 0) << pack.output;
    const fs::path deb = out.path / "vx420dg_1.0.0_amd64.deb";
    ASSERT_TRUE(fs::exists(deb)) << pack.output;

    // Dependencies are the libraries the executables link, found by dpkg-shlibdeps.
    const CommandResult depends = run_command("dpkg-deb -f " + sh_arg(deb) + " Depends");
    EXPECT_NE(depends.output.find("libc6"), std::string::npos) << depends.output;
    EXPECT_NE(depends.output.find("libncursesw6"), std::string::npos) << depends.output;
    const CommandResult contents = run_command("dpkg-deb -c " + sh_arg(deb));
    EXPECT_NE(contents.output.find("./usr/bin/vx420dg-sim"), std::string::npos) << contents.output;
    EXPECT_NE(contents.output.find("./usr/share/vx420dg/VX420DG.F1"), std::string::npos) << contents.output;

    const CommandResult lint = run_command("lintian --tag-display-limit 0 " + sh_arg(deb));
    std::string errors;
    std::size_t start = 0;
    while (start < lint.output.size()) {
        const std::size_t end = lint.output.find('\n', start);
        const std::string line = lint.output.substr(start, end - start);
        if (line.rfind("E: ", 0) == 0) errors += line + "\n";
        if (end == std::string::npos) break;
        start = end + 1;
    }
    EXPECT_EQ(errors, "") << lint.output;
}

} // namespace
