// A file written whole: streamed under a temporary name, renamed over its target when committed
// (a link at the target kept, the file's permission bits kept), and nothing left behind when
// it is not committed or cannot be made.
#include "platform/host/output_file.h"
#include "support/source_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs OutputFile against a temporary directory and checks both the target's text and the
// directory's full list of names, so a leftover temporary file shows up as an extra name. Each
// case opens, writes through file() and then either commits or lets the object go out of scope.
std::string contents(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> names_in(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // directory_iterator gives entries in no fixed order, so they are sorted to compare with a
    // literal list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(HostOutputFile, CommitReplacesTheFileALinkNamesAndKeepsItsRights)
{
    const testing_support::TempDir dir;
    std::ofstream(dir.path / "old.vcd") << "old\n";
    fs::permissions(dir.path / "old.vcd", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The link's text is relative and resolves against the link's own directory. target() has to
    // give the file behind it: renaming over link.vcd itself would replace the link and leave
    // old.vcd unchanged.
    fs::create_symlink("old.vcd", dir.path / "link.vcd");

    platform::host::OutputFile file;
    std::string err;
    ASSERT_TRUE(file.open((dir.path / "link.vcd").string(), &err)) << err;
    EXPECT_EQ(file.target(), (dir.path / "old.vcd").string());
    std::fputs("new\n", file.file());
    EXPECT_EQ(contents(dir.path / "old.vcd"), "old\n"); // nothing shows before the commit
    ASSERT_TRUE(file.commit(&err)) << err;

    EXPECT_EQ(contents(dir.path / "old.vcd"), "new\n");
    EXPECT_TRUE(fs::is_symlink(dir.path / "link.vcd"));
    EXPECT_EQ(fs::status(dir.path / "old.vcd").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"link.vcd", "old.vcd"}));
}

TEST(HostOutputFile, WhatIsNotCommittedLeavesTheTargetAsItWas)
{
    const testing_support::TempDir dir;
    std::ofstream(dir.path / "out.svg") << "before";
    {
        platform::host::OutputFile file;
        std::string err;
        ASSERT_TRUE(file.open((dir.path / "out.svg").string(), &err)) << err;
        // The scope ends with the text written but no commit, so the destructor has to remove the
        // temporary file and leave "before" in place.
        std::fputs("half a picture", file.file());
    }
    EXPECT_EQ(contents(dir.path / "out.svg"), "before");
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"out.svg"}));

    platform::host::OutputFile file;
    std::string err;
    EXPECT_FALSE(file.open((dir.path / "no-such-folder/out.svg").string(), &err));
    EXPECT_EQ(err, "No such file or directory");
    // After a failed open there is no stream, so a caller must check the result before writing to
    // file().
    EXPECT_EQ(file.file(), nullptr);
}

} // namespace
