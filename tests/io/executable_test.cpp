// vx420-io as built, on stand-in real ports: in a private mount namespace a file of the test's is
// bound over /dev/port, a claims list over /proc/ioports and a folder over /run, so the
// executable works in its own fixed lock folder, /run/vx420, and nothing reaches this PC's ports.
#include "support/source_tree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string vx420_io = std::string(VX420_BUILD_DIR) + "/vx420-io";

std::string read_file(const fs::path& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

void write_file(const fs::path& path, const std::string& text)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

// A user without root's rights is root in a user namespace of its own, with its own mounts.
bool as_root_of_own_namespace()
{
    const std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    const auto put = [](const char* path, const std::string& text) {
        const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
        const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (fd >= 0) ::close(fd);
        return ok;
    };
    return put("/proc/self/setgroups", "deny") && put("/proc/self/uid_map", "0 " + uid + " 1") &&
           put("/proc/self/gid_map", "0 " + gid + " 1");
}

struct Outcome {
    int status = -1; // the exit status, or 128 + the signal that killed it
    std::string out, err;
};

class IoExecutable : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::permissions(dir.path, fs::perms::owner_all | fs::perms::others_exec);
        fs::create_directory(run_dir);
        ::chmod(run_dir.c_str(), 0755);
        write_file(port, std::string(0x400, '\0'));
        write_file(ioports, "  0060-0060 : keyboard\n");
    }

    // argv run in a child with the stand-ins in place; stdout and stderr caught.
    Outcome run(const std::vector<std::string>& argv) const
    {
        const fs::path out = dir.path / "stdout", err = dir.path / "stderr";
        const pid_t child = ::fork();
        if (child < 0) return {};
        if (child == 0) {
            const auto fail = [](int code) { ::_exit(code); };
            if (::geteuid() == 0) {
                if (::unshare(CLONE_NEWNS) != 0) fail(120);
            } else if (!as_root_of_own_namespace()) {
                fail(118);
            }
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail(121);
            // /dev may have no port device to bind over: a folder of the namespace's own then.
            if (::mount("tmpfs", "/dev", "tmpfs", MS_NOSUID | MS_NOEXEC, "mode=0755") != 0) fail(122);
            if (::close(::open("/dev/port", O_WRONLY | O_CREAT, 0600)) != 0) fail(123);
            if (::mount(port.c_str(), "/dev/port", nullptr, MS_BIND, nullptr) != 0) fail(124);
            if (::mount(ioports.c_str(), "/proc/ioports", nullptr, MS_BIND, nullptr) != 0) fail(125);
            if (::mount(run_dir.c_str(), "/run", nullptr, MS_BIND, nullptr) != 0) fail(126);
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (o < 0 || e < 0 || ::dup2(o, 1) != 1 || ::dup2(e, 2) != 2) fail(127);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            fail(119);
        }
        int raw = 0;
        if (::waitpid(child, &raw, 0) != child) return {};
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), read_file(out), read_file(err)};
    }

    unsigned port_at(std::size_t address) const { return static_cast<unsigned char>(read_file(port).at(address)); }

    testing_support::TempDir dir;
    fs::path run_dir = dir.path / "run", port = dir.path / "port", ioports = dir.path / "ioports";
    fs::path state = run_dir / "vx420" / "vx420-768.state";
};

// The folder is made, root's and 0755; a folder there that anyone may write is refused with
// status 3 and nothing reaches the ports.
TEST_F(IoExecutable, KeepsItsLockAndStateInARootOnlyFolderUnderRun)
{
    const Outcome set = run({vx420_io, "set", "A=0x55"});
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, "");
    EXPECT_EQ(set.err, "vx420-io: new mode 0x8b: A out, B in, C in\n");
    struct stat st {};
    ASSERT_EQ(::lstat((run_dir / "vx420").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 0022, 0u);
    EXPECT_TRUE(fs::is_regular_file(run_dir / "vx420" / "vx420-768.lock"));
    EXPECT_EQ(read_file(state), "mode=0x8b latch=0x55,0x00,0x00\n");
    EXPECT_EQ(port_at(0x303), 0x8Bu);

    fs::remove_all(run_dir / "vx420");
    fs::create_directory(run_dir / "vx420");
    ::chmod((run_dir / "vx420").c_str(), 01777);
    write_file(port, std::string(0x400, '\0'));
    const Outcome refused = run({vx420_io, "set", "A=0x55"});
    EXPECT_EQ(refused.status, 3);
    EXPECT_EQ(refused.err, "vx420-io: cannot lock the board at 768: /run/vx420: writable by others (mode 1777); "
                           "lock files are kept only in a folder no one else may write\n");
    EXPECT_EQ(read_file(port), std::string(0x400, '\0'));
    EXPECT_TRUE(fs::is_empty(run_dir / "vx420"));
}

// A set killed as it writes the mode word leaves its state pending; the next set trusts none of
// it and writes the whole mode word.
TEST_F(IoExecutable, ASetKilledWhileItWritesTheBoardLeavesAPendingState)
{
    ASSERT_EQ(run({vx420_io, "set", "A=0x55"}).status, 0);
    // The first pwrite is the lock's holder line, the second the mode word for port B.
    const Outcome killed =
        run({"/usr/bin/strace", "-f", "-qq", "-o", (dir.path / "strace").string(), "-e", "trace=pwrite64", "-e",
             "inject=pwrite64:signal=SIGKILL:when=2", vx420_io, "set", "B=0x12"});
    EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.err;
    EXPECT_EQ(read_file(state), "pending\n");
    EXPECT_EQ(port_at(0x303), 0x8Bu) << "killed before the mode word reached the port";

    const Outcome next = run({vx420_io, "set", "C=0x01"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.out, "");
    EXPECT_EQ(next.err, "vx420-io: state file /run/vx420/vx420-768.state ignored (left pending by a program that "
                        "ended while it wrote the board): the ports are taken as inputs and the next set writes the "
                        "whole mode word\n"
                        "vx420-io: new mode 0x92: A in, B in, C out\n");
    EXPECT_EQ(port_at(0x303), 0x92u) << "C alone an output, A and B inputs";
    EXPECT_EQ(read_file(state), "mode=0x92 latch=0x00,0x00,0x01\n");
}

} // namespace
