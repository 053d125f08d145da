// The layout check ./test runs: it names each file clang-format would change, and only those,
// and --fix leaves a tree the check passes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "harness/pty_terminal.h"
#include "support/command.h"
#include "support/source_tree.h"

namespace {

namespace fs = std::filesystem;

using testing_support::run_command;
using testing_support::shell_quoted;
using testing_support::TempDir;

// The stream is a temporary, closed at the end of its statement, so the text is on disk before a
// script looks at it.
void write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Gives the whole file with its line ends, so the comparisons below are exact to the byte.
std::string read(const fs::path& path)
{
    std::ifstream f(path);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(FormatCheck, NamesTheFilesItWouldChangeAndFixMendsThem)
{
    TempDir dir("vx420-format");
    // The temporary tree carries the project's own style file, as the expected layout depends on
    // it.
    fs::copy_file(testing_support::source_path(".clang-format"), dir.path / ".clang-format");
    const std::string laid_out = "int answer() { return 42; }\n";
    write(dir.path / "src/good.cpp", laid_out);
    // Differs from laid_out in blanks alone, so mending it must give exactly that text.
    write(dir.path / "tests/bad.h", "int  answer( ){return 42;}\n");
    const std::string script = shell_quoted(testing_support::source_path("scripts/format.sh"));
    const std::string tree = shell_quoted(dir.path.string());

    const auto check = run_command(script + " --check " + tree + " 2>&1");
    EXPECT_EQ(check.status, 1);
    // Comparing the whole output, errors included, also proves that good.cpp is not named. The
    // path is given relative to the tree passed in.
    EXPECT_EQ(check.output, "tests/bad.h: not as clang-format lays it out (scripts/format.sh --fix rewrites it)\n");

    ASSERT_EQ(run_command(script + " --fix " + tree + " 2>&1").status, 0);
    EXPECT_EQ(read(dir.path / "tests/bad.h"), laid_out);
    // The file that was already laid out must come through --fix unchanged.
    EXPECT_EQ(read(dir.path / "src/good.cpp"), laid_out);
    // A second check ties the two modes together: what --fix writes, --check must accept without a
    // word.
    const auto again = run_command(script + " --check " + tree + " 2>&1");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.output, "");
}

} // namespace
