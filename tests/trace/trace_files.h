// What the trace tool's tests share: a folder of their own, files in it, and the tool run on
// them as a user runs it.
#pragma once

#include "harness/pty_terminal.h"
#include "support/command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testing_support {

namespace fs = std::filesystem;

class TraceFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/vx420-trace-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const std::string& name) const { return (dir / name).string(); }
    void write(const std::string& name, const std::string& text) const
    {
        std::ofstream(path(name), std::ios::binary | std::ios::trunc) << text;
    }
    std::string read(const std::string& name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The built tool with args (already quoted where needed), run in the folder.
    testing_support::CommandResult tool(const std::string& args, const std::string& redirect = "2>&1") const
    {
        return testing_support::run_command("cd " + testing_support::shell_quoted(dir.string()) + " && " +
                                            testing_support::shell_quoted(testing_support::build_path("vx420-trace")) +
                                            " " + args + " " + redirect);
    }
    testing_support::CommandResult selftest(const std::string& args) const
    {
        return testing_support::run_command(
            "cd " + testing_support::shell_quoted(dir.string()) + " && " +
            testing_support::shell_quoted(testing_support::build_path("vx420-selftest")) + " " + args +
            " >/dev/null 2>&1");
    }

    fs::path dir;
};

} // namespace testing_support
