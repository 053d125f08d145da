// The man pages in doc/man: each renders with every groff warning turned on and none given, and
// each option an executable's --help prints appears in that executable's page.
#include "harness/pty_terminal.h"

#include "support/command.h"
#include "support/source_tree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <sys/wait.h>

namespace fs = std::filesystem;

using testing_support::CommandResult;
using testing_support::run_command;

namespace {

const std::vector<std::string> programs = testing_support::installed_programs();

// The page in doc/man, in whichever section the build found it.
std::string page_path(const std::string& program)
{
    for (const std::string& page : testing_support::man_pages())
        if (page.substr(0, page.size() - 2) == program) return testing_support::source_path("doc/man/" + page);
    return testing_support::source_path("doc/man/" + program + ".1");
}

// The page's source with roff's escapes for a hyphen and for fonts taken out, so "\-\-trace"
// and "\fB\-\-trace\fR" both read "--trace".
std::string page_words(const std::string& program)
{
    std::ifstream in(page_path(program));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
    return text;
}

// Every "--option" and "-o" the text names.
std::set<std::string> options_in(const std::string& text)
{
    std::set<std::string> found;
    const std::regex option(R"((^|[\s\[|,])(--?[a-z][a-z0-9-]*))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
        found.insert((*it)[2].str());
    return found;
}

TEST(ManPages, EachRendersWithoutAWarning)
{
    for (const std::string& program : programs) {
        ASSERT_TRUE(fs::exists(page_path(program))) << program;
        const CommandResult groff = run_command("groff -man -ww -z '" + page_path(program) + "' 2>&1");
        EXPECT_EQ(groff.status, 0) << program;
        EXPECT_EQ(groff.output, "") << program;
        // man runs the page through its own preprocessors and checks too.
        const CommandResult man =
            run_command("MANWIDTH=80 man --warnings -l '" + page_path(program) + "' 2>&1 >/dev/null");
        EXPECT_EQ(man.status, 0) << program;
        EXPECT_EQ(man.output, "") << program;
    }
}

TEST(ManPages, EachHasTheSectionsAUserLooksFor)
{
    const char* sections[] = {"NAME",        "SYNOPSIS",    "DESCRIPTION", "OPTIONS", "FILES",
                              "ENVIRONMENT", "EXIT STATUS", "EXAMPLES",    "SEE ALSO"};
    for (const std::string& program : programs) {
        const std::string text = page_words(program);
        for (const char* section : sections)
            EXPECT_NE(text.find(std::string("\n.SH ") + section + "\n"), std::string::npos)
                << program << ": " << section;
    }
}

TEST(ManPages, EveryOptionAnExecutableListsIsInItsPage)
{
    int checked = 0;
    for (const std::string& program : programs) {
        const std::string executable = testing_support::build_path(program);
        if (!fs::exists(executable)) continue; // not built on this branch yet
        ++checked;
        const CommandResult help = run_command("'" + executable + "' --help 2>&1");
        const std::set<std::string> listed = options_in(help.output);
        EXPECT_FALSE(listed.empty()) << program << " --help lists no option:\n" << help.output;
        const std::set<std::string> documented = options_in(page_words(program));
        for (const std::string& option : listed)
            EXPECT_TRUE(documented.count(option)) << program << ": " << option << " is not in its man page";
    }
    EXPECT_GE(checked, 2) << "vx420dg and vx420dg-sim are built";
}

} // namespace
