// The source tree as a user gets it, each test on a copy of its own so the tree under test is
// never written: ./run starts vx420dg-sim in the caller's directory and builds every executable
// the README lists, and a test group passes when its source tree is read-only.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "harness/pty_terminal.h"
#include "support/command.h"
#include "support/source_tree.h"

namespace {

namespace fs = std::filesystem;

using testing_support::CommandResult;
using testing_support::run_command;
using testing_support::shell_quoted;
using testing_support::TempDir;

std::string read_file(const std::string& path)
{
    std::ifstream f(path);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string q(const fs::path& p) { return shell_quoted(p.string()); }

// The jobs a build inside a test may run: as many as ctest sets aside for the test, and no more
// than VX420_JOBS where ./test (or the user) caps the jobs of everything.
int build_jobs()
{
    const char* cap = std::getenv("VX420_JOBS");
    const int n = cap && std::atoi(cap) > 0 ? std::min(std::atoi(cap), VX420_REBUILD_JOBS) : VX420_REBUILD_JOBS;
    return std::max(n, 1);
}

TEST(RunScript, StartsTheProgramInTheCallersDirectory)
{
    TempDir dir("vx420-run");
    ASSERT_FALSE(dir.path.empty());
    const fs::path tree = dir.path / "tree";
    fs::create_directories(tree);
    std::string error;
    ASSERT_TRUE(testing_support::copy_source_tree(testing_support::source_path(""), tree, &error)) << error;
    fs::create_directories(dir.path / "work/mine");
    // The --lines path is checked first, relative to the directory the program starts in; only
    // the caller's directory has mine/. Without a terminal the program then stops.
    const std::string command = "cd " + q(dir.path / "work") + " && VX420_JOBS=" + std::to_string(build_jobs()) +
                                " setsid -w " + q(tree / "run") + " --lines mine/p2.bin </dev/null 2>&1";
    const CommandResult r = run_command(command);
    EXPECT_EQ(r.status, 1) << r.status << ": " << r.output;
    EXPECT_EQ(r.output.rfind("vx420dg-sim: no terminal", 0), 0u) << r.output;
    EXPECT_FALSE(fs::exists(dir.path / "work/mine/p2.bin"));
    EXPECT_TRUE(fs::exists(tree / "build/vx420dg-sim")) << "./run builds in the tree it belongs to";
}

TEST(RunScript, BuildsEveryExecutableTheReadmeLists)
{
    const std::string readme = read_file(testing_support::source_path("README.md"));
    const std::string run = read_file(testing_support::source_path("run"));
    std::smatch m;
    const std::regex target_line("--target ([^\\n>]*)");
    ASSERT_TRUE(std::regex_search(run, m, target_line)) << run;
    std::set<std::string> targets;
    std::istringstream words(m[1].str());
    for (std::string w; words >> w;) targets.insert(w);
    const std::regex listed("`build/(vx420[a-z0-9-]*)");
    int seen = 0;
    for (auto it = std::sregex_iterator(readme.begin(), readme.end(), listed); it != std::sregex_iterator(); ++it) {
        ++seen;
        EXPECT_TRUE(targets.count((*it)[1].str())) << (*it)[1].str() << " is not built by ./run";
    }
    EXPECT_GT(seen, 0) << "the README lists no executable under build/";
}

// The help group touches the tree the most: it compiles the shipped help source, writes and
// refuses output files, and runs the README's fuzzing command. Built from a read-only copy in
// a folder of its own, it passes. Root may write anything, so as root the build runs as nobody.
TEST(ReadOnlyTree, TheHelpTestsPassInABuildFolderOfTheirOwn)
{
    TempDir dir("vx420-readonly");
    ASSERT_FALSE(dir.path.empty());
    const fs::path tree = dir.path / "tree", build = dir.path / "build";
    fs::create_directories(tree);
    fs::create_directories(build);
    std::string error;
    ASSERT_TRUE(testing_support::copy_source_tree(testing_support::source_path(""), tree, &error)) << error;
    ASSERT_EQ(run_command("chmod -R a+rX,a-w " + q(tree) + " && chmod 0755 " + q(dir.path)).status, 0);
    std::string as_user;
    if (::geteuid() == 0) {
        ASSERT_EQ(run_command("chown nobody:nogroup " + q(build)).status, 0);
        as_user = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
    }
    const fs::path script = dir.path / "script.sh";
    std::ofstream(script) << "set -e\n"
                          << VX420_CMAKE << " -S " << q(tree) << " -B " << q(build)
                          << " -DVX420_WERROR=ON -DVX420_BENCH=OFF -DVX420_REBUILD_TESTS=OFF >/dev/null\n"
                          << VX420_CMAKE << " --build " << q(build) << " -j" << build_jobs()
                          << " --target test_help test_tools_helpc >/dev/null\n"
                          << VX420_CTEST << " --test-dir " << q(build)
                          << " --output-on-failure -R '^(FuzzSeed|HelpCompiler|HelpTest)[.]'\n";
    fs::permissions(script, fs::perms(0644));
    const std::string listing = "find " + q(tree) + " -printf '%p %s %T@\\n' | sort";
    const std::string before = run_command(listing).output;
    const CommandResult r =
        run_command("cd " + q(build) + " && HOME=" + q(build) + " " + as_user + "sh " + q(script) + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("100% tests passed"), std::string::npos) << r.output;
    EXPECT_EQ(run_command(listing).output, before) << "the read-only tree was written";
}

} // namespace
