// The board lock in stand-in lock directories: one holder per block across processes, the
// holder named to the second, the fallback through missing or unwritable directories, and lock
// files that are links or hold hostile text.
#include "platform/ioports/board_lock.h"
#include "support/as_user.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using platform::ioports::BoardLock;
using platform::ioports::LockResult;

namespace {

class BoardLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/vx420-lock-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        fs::create_directory(dir / "run");
    }
    void TearDown() override
    {
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_directory() && !entry.is_symlink())
                fs::permissions(entry, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
    static std::string read(const fs::path& path)
    {
        std::ifstream f(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    LockResult take(BoardLock& lock, std::string& error, std::uint16_t base = 768, const char* program = "vx420dg")
    {
        return BoardLock::take(base, program, {(dir / "run").string()}, lock, &error);
    }
    fs::path dir;
};

TEST_F(BoardLockTest, OneHolderPerBlockNamedToTheNext)
{
    BoardLock first;
    std::string error;
    ASSERT_EQ(take(first, error), LockResult::taken) << error;
    EXPECT_EQ(first.path(), (dir / "run" / "vx420-768.lock").string());
    EXPECT_EQ(read(first.path()), std::to_string(::getpid()) + " vx420dg\n");

    // Another open of the file is another holder, in this process as in any other.
    BoardLock second;
    EXPECT_EQ(take(second, error, 775, "vx420-selftest"), LockResult::in_use);
    EXPECT_EQ(error, "board at 768 is in use by PID " + std::to_string(::getpid()) + " (vx420dg)");
    EXPECT_FALSE(second.held());
    EXPECT_EQ(take(second, error, 784), LockResult::taken) << "another block is another board";

    first.release();
    EXPECT_EQ(read(dir / "run" / "vx420-768.lock"), "") << "the line goes with the lock";
    EXPECT_EQ(take(second, error), LockResult::taken) << error;
}

TEST_F(BoardLockTest, AProcessThatDiesGivesTheBoardUp)
{
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        BoardLock lock;
        std::string error;
        const bool taken =
            BoardLock::take(768, "vx420-selftest", {(dir / "run").string()}, lock, &error) == LockResult::taken;
        const char c = taken ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        char wait_for;
        (void)!::read(go[0], &wait_for, 1);
        ::_exit(0); // without releasing: the kernel drops the lock with the process
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    BoardLock lock;
    std::string error;
    EXPECT_EQ(take(lock, error), LockResult::in_use);
    EXPECT_EQ(error, "board at 768 is in use by PID " + std::to_string(child) + " (vx420-selftest)");
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(take(lock, error), LockResult::taken) << error;
    EXPECT_EQ(read(lock.path()), std::to_string(::getpid()) + " vx420dg\n") << "the dead holder's line is replaced";
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}

TEST_F(BoardLockTest, FallsBackPastMissingAndUnwritableDirectories)
{
    const std::string missing = (dir / "missing").string();
    const std::string not_dir = (dir / "file").string();
    const std::string read_only = (dir / "read-only").string();
    std::ofstream(not_dir) << "x";
    fs::create_directory(read_only);
    fs::permissions(read_only,
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
    const std::vector<std::string> dirs{missing, not_dir, read_only, (dir / "run").string()};
    // Root writes anywhere, so the unwritable directory is tried as a user without root's rights,
    // who may make files in the last directory only.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir / "run", fs::perms::all);
    const auto outcome = testing_support::run_unprivileged([&] {
        BoardLock lock;
        std::string error;
        if (BoardLock::take(768, "vx420dg", dirs, lock, &error) != LockResult::taken) return "failed: " + error;
        return lock.path();
    });
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, (dir / "run" / "vx420-768.lock").string());

    // Nothing usable at all: the reasons of every directory.
    BoardLock lock;
    std::string error;
    EXPECT_EQ(BoardLock::take(768, "vx420dg", {missing, not_dir}, lock, &error), LockResult::failed);
    EXPECT_EQ(error, "cannot lock the board at 768: no lock directory will do (" + missing +
                         ": No such file or directory; " + not_dir + ": not a directory)");
}

TEST_F(BoardLockTest, ALinkOrDirectoryUnderTheLocksNameIsRefusedAndLeftAlone)
{
    const fs::path victim = dir / "victim";
    std::ofstream(victim) << "precious\n";
    fs::create_symlink(victim, dir / "run" / "vx420-768.lock");
    fs::create_directory(dir / "run" / "vx420-784.lock");
    BoardLock lock;
    std::string error;
    EXPECT_EQ(take(lock, error), LockResult::failed);
    EXPECT_EQ(error.rfind("cannot lock the board at 768: " + (dir / "run" / "vx420-768.lock").string() + ": ", 0), 0u)
        << error;
    EXPECT_EQ(read(victim), "precious\n");
    // A later directory must not be taken instead: another program may have locked there.
    EXPECT_EQ(BoardLock::take(784, "vx420dg", {(dir / "run").string(), dir.string()}, lock, &error),
              LockResult::failed);
    EXPECT_FALSE(fs::exists(dir / "vx420-784.lock"));
}

TEST(BoardLockHolder, TextFromTheFileIsTrustedWithNothing)
{
    struct Case {
        std::string text, holder;
    };
    const std::vector<Case> cases{
        {"4242 vx420dg\n", "PID 4242 (vx420dg)"},
        {"4242 vx420-selftest\nrest", "PID 4242 (vx420-selftest)"},
        {"", "another program"},
        {"4242 vx420dg", "another program"}, // not a whole line yet
        {"42x2 vx420dg\n", "another program"},
        {" vx420dg\n", "another program"},
        {"4242 \n", "another program"},
        {"4242 \x1b[2Jevil\n", "another program"},                  // terminal controls
        {"4242 " + std::string(33, 'a') + "\n", "another program"}, // longer than any program's name
        {"12345678901 vx420dg\n", "another program"},
        {std::string("42\0 x\n", 6), "another program"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::ioports::describe_holder(c.text), c.holder) << c.text;
}

// The lock tests' "other user" is nobody with none of root's groups: root started by su or sudo
// keeps group 0 among its supplementary groups, and a nobody still in group root could write
// where only root may.
TEST(RunUnprivileged, TheChildKeepsNoneOfRootsGroups)
{
    if (::geteuid() == 0) {
        const gid_t root_group = 0;
        ASSERT_EQ(::setgroups(1, &root_group), 0);
    }
    const auto groups = testing_support::run_unprivileged([] {
        gid_t list[64];
        const int n = ::getgroups(64, list);
        std::string out = "gid " + std::to_string(::getgid()) + ", groups";
        for (int i = 0; i < n; ++i) out += " " + std::to_string(list[i]);
        return out;
    });
    ASSERT_TRUE(groups);
    if (::geteuid() == 0) {
        EXPECT_EQ(*groups, "gid 65534, groups");
    }
}

} // namespace
