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
#include <sys/stat.h>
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

// The kernel's rules for a sticky folder anyone may write, for a program whose user is 0: what
// belongs to the user or the folder's owner is its own; another user's link, file or FIFO is
// planted; a file with a second name is refused whoever owns it.
TEST(HostOutputFile, PlantedEntriesOfAStickyFolderAnyoneMayWrite)
{
    using platform::host::PlantedRule;
    const auto folder = [](mode_t mode, uid_t owner) {
        struct stat st {};
        st.st_mode = S_IFDIR | mode;
        st.st_uid = owner;
        return st;
    };
    const auto entry = [](mode_t type, uid_t owner, nlink_t links = 1) {
        struct stat st {};
        st.st_mode = type | 0644;
        st.st_uid = owner;
        st.st_nlink = links;
        return st;
    };
    const struct {
        const char* what;
        struct stat folder, entry;
        PlantedRule rule;
    } cases[] = {
        {"another user's link in /tmp", folder(01777, 0), entry(S_IFLNK, 1000), PlantedRule::symlinks},
        {"another user's file", folder(01777, 0), entry(S_IFREG, 1000), PlantedRule::regular},
        {"another user's FIFO", folder(01777, 0), entry(S_IFIFO, 1000), PlantedRule::fifos},
        {"root's file with two names", folder(01777, 0), entry(S_IFREG, 0, 2), PlantedRule::hardlinks},
        {"root's own link", folder(01777, 0), entry(S_IFLNK, 0), PlantedRule::none},
        {"the folder owner's link", folder(01777, 1000), entry(S_IFLNK, 1000), PlantedRule::none},
        {"the folder owner's file", folder(01777, 1000), entry(S_IFREG, 1000), PlantedRule::none},
        {"a folder without the sticky bit", folder(0777, 0), entry(S_IFLNK, 1000), PlantedRule::none},
        {"a sticky folder only its group may write", folder(01775, 0), entry(S_IFREG, 1000), PlantedRule::none},
        {"another user's folder in /tmp", folder(01777, 0), entry(S_IFDIR, 1000), PlantedRule::none},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::host::planted_rule(c.folder, c.entry, 0), c.rule) << c.what;
}

} // namespace
