// Where the help file is found on disk: the current directory first, then beside the executable,
// then in ../share/vx420dg/ from there; and the disk file's reads and seeks.
#include "platform/host/files.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class DiskFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vx420-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr) << "no temporary folder in /tmp: " << std::strerror(errno);
        root = pattern;
        fs::create_directories(root / "prefix/bin");
        fs::create_directories(root / "prefix/share/vx420dg");
        fs::create_directories(root / "elsewhere");
        saved = fs::current_path();
        fs::current_path(root / "elsewhere");
    }
    void TearDown() override
    {
        fs::current_path(saved);
        fs::remove_all(root);
    }
    static void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    static std::string first_bytes(platform::File& f)
    {
        char buffer[16] = {};
        const auto n = f.read(buffer, sizeof buffer);
        return std::string(buffer, n);
    }
    std::string exe() const { return (root / "prefix/bin/vx420dg-sim").string(); }

    fs::path root, saved;
};

} // namespace

// A FIFO, a directory or a device under the help file's name is skipped without blocking and
// the lookup goes on. A lookup that blocked in open() would hang here until the test's timeout.
TEST_F(DiskFiles, WhatIsNotARegularFileIsSkippedAndTheLookupGoesOn)
{
    platform::host::DiskFileSystem files(exe());
    ASSERT_EQ(::mkfifo("VX420DG.F1", 0644), 0);
    EXPECT_EQ(files.open_read("VX420DG.F1"), nullptr) << "a FIFO with no writer";
    fs::create_directory(root / "prefix/bin/VX420DG.F1");
    write(root / "prefix/share/vx420dg/VX420DG.F1", "share");
    auto f = files.open_read("VX420DG.F1");
    ASSERT_TRUE(f);
    EXPECT_EQ(first_bytes(*f), "share");
    EXPECT_EQ(files.open_read("/dev/null"), nullptr) << "a device";
}

TEST_F(DiskFiles, LooksInTheCurrentDirectoryThenBesideTheExecutableThenShare)
{
    platform::host::DiskFileSystem files(exe());
    EXPECT_EQ(files.open_read("VX420DG.F1"), nullptr);

    write(root / "prefix/share/vx420dg/VX420DG.F1", "share");
    auto f = files.open_read("VX420DG.F1");
    ASSERT_TRUE(f);
    EXPECT_EQ(first_bytes(*f), "share");

    write(root / "prefix/bin/VX420DG.F1", "bin");
    f = files.open_read("VX420DG.F1");
    ASSERT_TRUE(f);
    EXPECT_EQ(first_bytes(*f), "bin");

    write(root / "elsewhere/VX420DG.F1", "here");
    f = files.open_read("VX420DG.F1");
    ASSERT_TRUE(f);
    EXPECT_EQ(first_bytes(*f), "here");

    EXPECT_EQ(files.open_read("vx420dg.f1"), nullptr) << "names are exact";
}

// A caller that cannot use the file found goes on to the next place holding one.
TEST_F(DiskFiles, EachPlaceInTurnForACallerThatPassesOneOver)
{
    write(root / "elsewhere/VX420DG.F1", "here");
    write(root / "prefix/share/vx420dg/VX420DG.F1", "share");
    platform::host::DiskFileSystem files(exe());
    std::size_t place = 0;
    std::vector<std::string> found;
    while (auto f = files.open_read_from("VX420DG.F1", &place)) found.push_back(first_bytes(*f));
    EXPECT_EQ(found, (std::vector<std::string>{"here", "share"}));
    EXPECT_EQ(place, 3u);
    EXPECT_EQ(files.open_read_from("VX420DG.F1", &place), nullptr);
}

TEST_F(DiskFiles, ADirectoryOfThatNameIsNoFile)
{
    fs::create_directories(root / "elsewhere/VX420DG.F1");
    write(root / "prefix/bin/VX420DG.F1", "bin");
    platform::host::DiskFileSystem files(exe());
    auto f = files.open_read("VX420DG.F1");
    ASSERT_TRUE(f);
    EXPECT_EQ(first_bytes(*f), "bin");
}

TEST_F(DiskFiles, ReadsAndSeeksAsRawBytes)
{
    write(root / "elsewhere/data", std::string("a\n\rb\r\n\0c", 8));
    platform::host::DiskFileSystem files(exe());
    auto f = files.open_read("data");
    ASSERT_TRUE(f);
    EXPECT_EQ(first_bytes(*f), std::string("a\n\rb\r\n\0c", 8));
    EXPECT_TRUE(f->seek(2, true));
    EXPECT_FALSE(f->seek(-3, false)) << "before the start";
    char c = 0;
    EXPECT_EQ(f->read(&c, 1), 1u);
    EXPECT_EQ(c, '\r');
    EXPECT_TRUE(f->seek(-1, false));
    EXPECT_TRUE(f->seek(100, false)) << "beyond the end is allowed";
    EXPECT_EQ(f->read(&c, 1), 0u);
    EXPECT_FALSE(f->seek(-1, true));
}

TEST_F(DiskFiles, AnExecutableNamedWithoutDirectoryIsFoundThroughProc)
{
    platform::host::DiskFileSystem files("vx420dg-sim");
    ASSERT_EQ(files.data_directories().size(), 2u);
    char buffer[4096];
    const auto n = readlink("/proc/self/exe", buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    EXPECT_EQ(files.data_directories()[0],
              fs::path(std::string(buffer, static_cast<std::size_t>(n))).parent_path().string());
    EXPECT_EQ(files.data_directories()[1], files.data_directories()[0] + "/../share/vx420dg");
}

// Root may start the program where any user could have put a help file: then a file of the
// current directory counts only when root owns it and no one else may write it; one passed over
// is named once in a note, and the lookup goes on beside the executable.
TEST_F(DiskFiles, AnElevatedProgramTakesOnlyRootsOwnFileFromTheCurrentDirectory)
{
    write(root / "prefix/bin/VX420DG.F1", "bin");
    const fs::path here = root / "elsewhere/VX420DG.F1";
    write(here, "here");
    struct Case {
        uid_t owner;
        fs::perms perms;
        bool elevated;
        std::string found, note;
    };
    const auto rw_r_r = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    // Another user's file: root gives it to user 1000; a user who is not root (a package's
    // build user) has one of their own, and no file of root's to try.
    const bool root_runs = ::geteuid() == 0;
    const uid_t other = root_runs ? 1000 : ::geteuid();
    const std::string other_id = std::to_string(other);
    const std::vector<Case> cases = {
        {other, rw_r_r, true, "bin",
         "passed over ./VX420DG.F1 in the current directory: it is owned by user id " + other_id +
             ", not root, and the program runs with root's rights"},
        {0, rw_r_r | fs::perms::group_write, true, "bin",
         "passed over ./VX420DG.F1 in the current directory: users other than root may write it, and the program "
         "runs with root's rights"},
        {0, rw_r_r | fs::perms::others_write, true, "bin",
         "passed over ./VX420DG.F1 in the current directory: users other than root may write it, and the program "
         "runs with root's rights"},
        {0, rw_r_r, true, "here", ""},
        {other, rw_r_r | fs::perms::others_write, false, "here", ""},
    };
    for (const Case& c : cases) {
        if (c.owner == 0 && !root_runs) continue;
        if (root_runs) {
            ASSERT_EQ(::chown(here.c_str(), c.owner, c.owner), 0);
        }
        fs::permissions(here, c.perms);
        platform::host::DiskFileSystem files(exe(), c.elevated);
        for (int twice = 0; twice < 2; ++twice) {
            auto f = files.open_read("VX420DG.F1");
            ASSERT_TRUE(f);
            EXPECT_EQ(first_bytes(*f), c.found) << c.owner << " " << c.elevated;
        }
        EXPECT_EQ(files.notes(), c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note});
    }
}

// Started through a symbolic link, the program still finds the data beside the real executable.
TEST_F(DiskFiles, TheExecutablesPathIsItsOwnNotTheLinksItWasStartedBy)
{
    char buffer[4096];
    const auto n = readlink("/proc/self/exe", buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    EXPECT_EQ(platform::host::executable_path((root / "link/vx420dg").string()),
              std::string(buffer, static_cast<std::size_t>(n)));
}
