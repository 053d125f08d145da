// The board lock in stand-in lock folders: one holder per block across processes, the holder
// named to the second, folders and lock files another user could write refused, a lock file
// replaced while it is locked, and hostile holder text.
#include "platform/ioports/board_lock.h"
#include "support/as_user.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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

mode_t current_umask()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

class BoardLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/vx420-lock-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        fs::create_directory(dir / "run");
        ::chmod((dir / "run").c_str(), 0755);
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
        return BoardLock::take(base, program, (dir / "run").string(), lock, &error);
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
    // 775 lies in the 16-port block 768-783, so it needs the same lock file as 768; the message
    // names the block's base, not the address asked for. 784 starts the next block.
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
            BoardLock::take(768, "vx420-selftest", (dir / "run").string(), lock, &error) == LockResult::taken;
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

// The folder is made when missing and used only when no one but root or this user may write it;
// anything else is refused with its reason and nothing is made in it.
TEST_F(BoardLockTest, TheFolderIsUsedOnlyWhenNoOneElseMayWriteIt)
{
    const bool root = ::geteuid() == 0;
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directory(elsewhere);
    fs::permissions(elsewhere, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> plant; // makes what stands at the folder's path
        std::string refusal;                        // after "cannot lock the board at 768: PATH: "; empty: taken
    };
    const std::string kept = "; lock files are kept only in a folder no one else may write";
    std::vector<Case> cases{
        {"missing", [](const fs::path&) {}, ""},
        {"link to a folder", [&](const fs::path& p) { fs::create_directory_symlink(elsewhere, p); },
         "a symbolic link, which a lock folder is never reached through"},
        {"a file", [](const fs::path& p) { std::ofstream(p) << "x"; }, "a regular file, not a directory"},
        {"sticky, anyone may write",
         [](const fs::path& p) {
             fs::create_directory(p);
             ::chmod(p.c_str(), 01777);
         },
         "writable by others (mode 1777)" + kept},
        {"group may write",
         [](const fs::path& p) {
             fs::create_directory(p);
             ::chmod(p.c_str(), 0775);
         },
         "writable by others (mode 0775)" + kept},
    };
    if (root)
        cases.push_back({"another user's",
                         [](const fs::path& p) {
                             fs::create_directory(p);
                             ::chmod(p.c_str(), 0755);
                             ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
                         },
                         "owned by user 65534, not by root" + kept});
    for (const Case& c : cases) {
        const fs::path folder = dir / "folder";
        fs::remove_all(folder);
        c.plant(folder);
        BoardLock lock;
        std::string error;
        const LockResult result = BoardLock::take(768, "vx420dg", folder.string(), lock, &error);
        if (c.refusal.empty()) {
            ASSERT_EQ(result, LockResult::taken) << c.name << ": " << error;
            struct stat st {};
            ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0755 & ~current_umask()) << c.name;
            EXPECT_EQ(lock.path(), (folder / "vx420-768.lock").string());
            continue;
        }
        EXPECT_EQ(result, LockResult::failed) << c.name;
        EXPECT_EQ(error, "cannot lock the board at 768: " + folder.string() + ": " + c.refusal) << c.name;
        EXPECT_FALSE(lock.held());
        std::error_code ec;
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "vx420-768.lock", ec)))
            << c.name << ": nothing is made in a folder refused";
    }
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing is made where a link leads";
}

// Files planted at the lock's name, each by a user without root's rights (in a folder that was
// theirs then and is root's now) or by root's own mistake: each refused, and what it names left
// byte for byte as it was.
TEST_F(BoardLockTest, APlantedLockFileIsRefusedAndLeftAlone)
{
    const bool root = ::geteuid() == 0;
    const fs::path run = dir / "run";
    const fs::path lock_file = run / "vx420-768.lock";
    const fs::path victim = dir / "victim";
    const std::string precious = "precious\n";
    struct Case {
        std::string name;
        bool by_user;                       // planted by nobody, else by root
        std::function<std::string()> plant; // returns "" when planted
        std::string refusal;                // after "cannot lock the board at 768: LOCK: "
    };
    const std::string left = "; it is left alone";
    std::vector<Case> cases{
        {"link", true, [&] { return ::symlink(victim.c_str(), lock_file.c_str()) == 0 ? "" : "symlink failed"; },
         "a symbolic link, not a regular file" + left},
        {"FIFO", true, [&] { return ::mkfifo(lock_file.c_str(), 0666) == 0 ? "" : "mkfifo failed"; },
         "a FIFO, not a regular file" + left},
        {"directory", true, [&] { return ::mkdir(lock_file.c_str(), 0777) == 0 ? "" : "mkdir failed"; },
         "a directory, not a regular file" + left},
        {"hard link", false, [&] { return ::link(victim.c_str(), lock_file.c_str()) == 0 ? "" : "link failed"; },
         "a hard link (link count 2)" + left},
        {"0666", false,
         [&] {
             std::ofstream(lock_file) << "1 systemd\n";
             return ::chmod(lock_file.c_str(), 0666) == 0 ? "" : "chmod failed";
         },
         "writable by others (mode 0666)" + left},
    };
    if (root)
        cases.push_back({"another user's", true,
                         [&] {
                             std::ofstream(lock_file) << "1 systemd\n";
                             return std::string();
                         },
                         "owned by user 65534" + left});
    fs::permissions(dir, fs::perms::owner_all | fs::perms::others_exec); // for nobody to reach run
    for (const Case& c : cases) {
        fs::remove_all(run);
        fs::create_directory(run);
        ::chmod(run.c_str(), 0755);
        std::ofstream(victim, std::ios::trunc) << precious;
        ::chmod(victim.c_str(), 0644);
        if (c.by_user && root) {
            ASSERT_EQ(::chown(run.c_str(), 65534, 65534), 0);
            const auto planted = testing_support::run_unprivileged(c.plant);
            ASSERT_TRUE(planted) << c.name;
            ASSERT_EQ(*planted, "") << c.name;
            ASSERT_EQ(::chown(run.c_str(), 0, 0), 0);
        } else {
            ASSERT_EQ(c.plant(), "") << c.name;
        }
        struct stat before {};
        ASSERT_EQ(::lstat(lock_file.c_str(), &before), 0) << c.name;
        BoardLock lock;
        std::string error;
        EXPECT_EQ(take(lock, error), LockResult::failed) << c.name;
        EXPECT_EQ(error, "cannot lock the board at 768: " + lock_file.string() + ": " + c.refusal) << c.name;
        EXPECT_EQ(read(victim), precious) << c.name;
        struct stat after {};
        ASSERT_EQ(::lstat(lock_file.c_str(), &after), 0) << c.name;
        EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
        EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
        EXPECT_EQ(after.st_size, before.st_size) << c.name;
        if (S_ISREG(after.st_mode)) {
            EXPECT_EQ(read(lock_file), c.name == "hard link" ? precious : "1 systemd\n") << c.name;
        }
        if (S_ISDIR(after.st_mode)) {
            EXPECT_TRUE(fs::is_empty(lock_file)) << c.name;
        }
    }
}

// The lock file removed and made anew, and locked by another program, between this program's
// open and its flock: the lock it got is on a file no one else will open, so it looks again and
// finds the board in use.
TEST_F(BoardLockTest, ALockFileReplacedWhileLockingIsLookedUpAgain)
{
    const fs::path lock_file = dir / "run" / "vx420-768.lock";
    BoardLock other;
    int opens = 0;
    std::string other_error;
    const auto replace = [&] {
        if (opens++ != 0) return;
        fs::remove(lock_file);
        BoardLock::take(768, "vx420-selftest", (dir / "run").string(), other, &other_error);
    };
    BoardLock lock;
    std::string error;
    EXPECT_EQ(BoardLock::take(768, "vx420dg", (dir / "run").string(), lock, &error, replace), LockResult::in_use);
    ASSERT_TRUE(other.held()) << other_error;
    EXPECT_EQ(opens, 2) << "the file is opened again after the lock of the first";
    EXPECT_EQ(error, "board at 768 is in use by PID " + std::to_string(::getpid()) + " (vx420-selftest)");
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(read(lock_file), std::to_string(::getpid()) + " vx420-selftest\n");

    // Once given up, the same file is taken.
    other.release();
    EXPECT_EQ(take(lock, error), LockResult::taken) << error;
}

// vx420dg's guard keeps why a lock could not be taken at all, for the end of the program (its
// error screen has room for one line); a board merely in use is no such failure.
TEST_F(BoardLockTest, TheGuardKeepsWhyTheLockCouldNotBeTaken)
{
    BoardLock held;
    std::string error;
    ASSERT_EQ(take(held, error), LockResult::taken) << error;
    platform::ioports::LockingBoardGuard busy("vx420dg", (dir / "run").string());
    EXPECT_EQ(busy.claim(768, &error), platform::BoardClaim::in_use);
    EXPECT_EQ(error, "board at 768 is in use by PID " + std::to_string(::getpid()) + " (vx420dg)");
    EXPECT_EQ(busy.failure(), "");

    fs::create_directory(dir / "open");
    ::chmod((dir / "open").c_str(), 01777);
    platform::ioports::LockingBoardGuard refused("vx420dg", (dir / "open").string());
    EXPECT_EQ(refused.claim(768, &error), platform::BoardClaim::failed);
    EXPECT_EQ(refused.failure(), "cannot lock the board at 768: " + (dir / "open").string() +
                                     ": writable by others (mode 1777); lock files are kept only in a folder no one "
                                     "else may write");
    EXPECT_EQ(refused.failure(), error);
}

TEST(BoardLockHolder, TextFromTheFileIsTrustedWithNothing)
{
    struct Case {
        std::string text, holder;
    };
    // A holder is named only when the text has a whole first line of digits, a space and a
    // printable name of acceptable length; text after that line is ignored, as the second case
    // shows. Whatever else it holds gives "another program", so nothing odd from the file reaches
    // the terminal. The last case gives its length as 6 because a plain C string would end at the
    // NUL, after "42".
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
