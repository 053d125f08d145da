// The repository's ./run: it starts vx420dg-sim in the caller's directory, and it builds every
// executable the README lists.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "harness/pty_terminal.h"
#include "support/command.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const std::string& path)
{
    std::ifstream f(path);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(RunScript, StartsTheProgramInTheCallersDirectory)
{
    char name[] = "/tmp/vx420-run-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const fs::path dir = name;
    fs::create_directory(dir / "mine");
    // The --lines path is checked first, relative to the directory the program starts in; only
    // the caller's directory has mine/. Without a terminal the program then stops.
    const std::string command = "cd '" + dir.string() + "' && setsid -w '" + harness::source_path("run") +
                                "' --lines mine/p2.bin </dev/null 2>&1";
    const testing_support::CommandResult r = testing_support::run_command(command);
    const int status = r.status;
    const std::string& text = r.output;
    EXPECT_EQ(status, 1) << status << ": " << text;
    EXPECT_EQ(text.rfind("vx420dg-sim: no terminal", 0), 0u) << text;
    EXPECT_FALSE(fs::exists(dir / "mine/p2.bin"));
    fs::remove_all(dir);
}

TEST(RunScript, BuildsEveryExecutableTheReadmeLists)
{
    const std::string readme = read_file(harness::source_path("README.md"));
    const std::string run = read_file(harness::source_path("run"));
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

} // namespace
