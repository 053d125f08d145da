// vx420-port-rig: runs a command with /dev/port served by the simulated PC and board, so the
// real-port programs meet an 8254 that counts, an 8255 whose inputs follow a plug, a bus that
// costs time per access, or no board at all, without the hardware.
//
// In a mount namespace of its own, it mounts a FUSE file system holding one 65,536-byte file
// whose bytes are the I/O ports: a read or write of byte N is an in or out at port N on the
// simulated PC's bus, the VX420 at its S1 base (the simulator's options set it up), every other
// port reading 0xFF. The file is bound over /dev/port, a stand-in over /proc/ioports, a fresh
// tmpfs over /run (the board's lock), and the command runs there unchanged. The board counts on
// the host's clock. Every access is logged as the register trace logs it (port, direction,
// value, time). A test program: it needs root and /dev/fuse, and is not installed.
#define FUSE_USE_VERSION 31
#include "main/options/options.h"
#include "platform/host/steady_clock.h"
#include "platform/host/trace.h"
#include "platform/pc/pc.h"
#include "platform/vx420/sim_board.h"

#include <fuse3/fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr off_t port_space = 65536;
constexpr const char* port_file = "/port";

// A PC with nothing claimed in the boards' range: what the claims guard reads by default.
constexpr const char* default_ioports = "0000-001f : dma1\n"
                                        "0020-0021 : pic1\n"
                                        "0040-0043 : timer0\n"
                                        "0060-0060 : keyboard\n"
                                        "0070-0077 : rtc0\n"
                                        "00a0-00a1 : pic2\n"
                                        "03f8-03ff : serial\n";

constexpr const char* usage_text =
    "Usage: vx420-port-rig [--log FILE] [--ioports FILE] [simulator options] -- COMMAND [ARG]...\n"
    "Runs COMMAND (as root) with /dev/port served by the simulated PC and VX420 board.\n"
    "  --log FILE       every port access, one JSON line each, as the register trace has them\n"
    "  --ioports FILE   the /proc/ioports COMMAND reads (default: nothing claimed at 512-1023)\n"
    "Simulator options are vx420dg-sim's (--loopback, --stuck B.3=0, --clock HZ, --no-board, ...).\n"
    "Exits with COMMAND's status (128+N when a signal N ended it), 125 when the rig failed.\n";

constexpr int rig_failed = 125;

[[noreturn]] void die(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::fputs("vx420-port-rig: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::exit(rig_failed);
}

platform::PortBus* bus = nullptr; // the trace in front of the PC: set before the loop runs
uid_t owner_uid = 0;
gid_t owner_gid = 0;

int rig_getattr(const char* path, struct stat* st, fuse_file_info*)
{
    std::memset(st, 0, sizeof *st);
    st->st_uid = owner_uid;
    st->st_gid = owner_gid;
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    if (std::strcmp(path, port_file) == 0) {
        st->st_mode = S_IFREG | 0600;
        st->st_nlink = 1;
        st->st_size = port_space;
        return 0;
    }
    return -ENOENT;
}

int rig_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    if (std::strcmp(path, "/") != 0) return -ENOENT;
    fill(buf, ".", nullptr, 0, FUSE_FILL_DIR_PLUS);
    fill(buf, "..", nullptr, 0, FUSE_FILL_DIR_PLUS);
    fill(buf, port_file + 1, nullptr, 0, FUSE_FILL_DIR_PLUS);
    return 0;
}

int rig_open(const char* path, fuse_file_info* fi)
{
    if (std::strcmp(path, port_file) != 0) return -ENOENT;
    fi->direct_io = 1; // no page cache between an access and the board
    fi->keep_cache = 0;
    fi->nonseekable = 0;
    return 0;
}

int rig_read(const char* path, char* buf, size_t size, off_t offset, fuse_file_info*)
{
    if (std::strcmp(path, port_file) != 0) return -ENOENT;
    if (offset < 0 || offset >= port_space) return 0;
    const size_t n = std::min<size_t>(size, static_cast<size_t>(port_space - offset));
    for (size_t i = 0; i < n; ++i) buf[i] = static_cast<char>(bus->in(static_cast<std::uint16_t>(offset + i)));
    return static_cast<int>(n);
}

int rig_write(const char* path, const char* buf, size_t size, off_t offset, fuse_file_info*)
{
    if (std::strcmp(path, port_file) != 0) return -ENOENT;
    if (offset < 0 || offset >= port_space) return -ENOSPC;
    const size_t n = std::min<size_t>(size, static_cast<size_t>(port_space - offset));
    for (size_t i = 0; i < n; ++i) bus->out(static_cast<std::uint16_t>(offset + i), static_cast<std::uint8_t>(buf[i]));
    return static_cast<int>(n);
}

int rig_truncate(const char*, off_t, fuse_file_info*) { return 0; } // O_TRUNC changes no port

std::atomic<pid_t> child{0};

void forward_signal(int sig)
{
    if (const pid_t pid = child.load()) ::kill(pid, sig);
}

void wake(int) {} // only interrupts the loop's read, so it sees that it was told to end

void check(int result, const char* what, const std::string& path)
{
    if (result != 0) die("%s %s: %s", what, path.c_str(), std::strerror(errno));
}

void bind_over(const std::string& from, const std::string& to, unsigned long extra = 0)
{
    check(::mount(from.c_str(), to.c_str(), nullptr, MS_BIND | extra, nullptr), "cannot bind over", to);
}

// /dev as it was, but for a port file of ours: the host's entries bound into a fresh tmpfs, so
// nothing is added to the host's /dev and it need not have a port device at all.
void replace_dev_port(const std::string& scratch, const std::string& port)
{
    const std::string old_dev = scratch + "/dev";
    check(::mkdir(old_dev.c_str(), 0755), "cannot make", old_dev);
    bind_over("/dev", old_dev, MS_REC);
    check(::mount("tmpfs", "/dev", "tmpfs", MS_NOSUID, "mode=0755"), "cannot mount a tmpfs on", "/dev");
    DIR* dir = ::opendir(old_dev.c_str());
    if (!dir) die("cannot read %s: %s", old_dev.c_str(), std::strerror(errno));
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name == "port") continue;
        const std::string from = old_dev + "/" + name, to = "/dev/" + name;
        struct stat st {};
        if (::lstat(from.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(from.c_str(), target, sizeof target - 1);
            if (n < 0) continue;
            target[n] = '\0';
            check(::symlink(target, to.c_str()), "cannot link", to);
        } else if (S_ISDIR(st.st_mode)) {
            check(::mkdir(to.c_str(), st.st_mode & 07777), "cannot make", to);
            bind_over(from, to, MS_REC);
        } else {
            const int fd = ::open(to.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            if (fd < 0) die("cannot make %s: %s", to.c_str(), std::strerror(errno));
            ::close(fd);
            bind_over(from, to);
        }
    }
    ::closedir(dir);
    const int fd = ::open("/dev/port", O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) die("cannot make /dev/port: %s", std::strerror(errno));
    ::close(fd);
    bind_over(port, "/dev/port");
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) die("cannot read %s", path.c_str());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) die("cannot write %s", path.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    std::string log_path, ioports_path;
    std::vector<const char*> sim_args = {"vx420-port-rig"};
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--log" || arg == "--ioports") && i + 1 < argc) {
            (arg == "--log" ? log_path : ioports_path) = argv[++i];
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(usage_text, stdout);
            return 0;
        } else {
            sim_args.push_back(argv[i]);
        }
    }
    if (i + 1 >= argc) {
        std::fputs(usage_text, stderr);
        return rig_failed;
    }
    char** command = argv + i + 1;
    const cli::SimParse parsed = cli::parse_sim_options(static_cast<int>(sim_args.size()), sim_args.data());
    if (parsed.action != cli::OptionAction::run) die("%s", parsed.message.c_str());
    if (::geteuid() != 0) die("needs root, to mount in a namespace of its own");
    if (::access("/dev/fuse", R_OK | W_OK) != 0) die("cannot use /dev/fuse: %s", std::strerror(errno));
    const std::string ioports = ioports_path.empty() ? default_ioports : read_file(ioports_path);

    // Everything below happens in a mount namespace of our own: nothing outside sees it, and it
    // ends with the last process in it.
    if (::unshare(CLONE_NEWNS) != 0) die("cannot make a mount namespace: %s", std::strerror(errno));
    check(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), "cannot make private", "/");
    char scratch_template[] = "/tmp/vx420-port-rig.XXXXXX";
    const char* made = ::mkdtemp(scratch_template);
    if (!made) die("cannot make a folder in /tmp: %s", std::strerror(errno));
    const std::string scratch = made;
    // A tmpfs of the namespace's own, so what goes in it is gone with the namespace.
    check(::mount("tmpfs", scratch.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0700"), "cannot mount a tmpfs on",
          scratch);
    const std::string mount_point = scratch + "/mnt", ioports_file = scratch + "/ioports";
    check(::mkdir(mount_point.c_str(), 0700), "cannot make", mount_point);
    write_file(ioports_file, ioports);

    platform::host::SteadyClock clock;
    std::unique_ptr<platform::vx420::SimBoard> board;
    if (parsed.options.board.present) board = std::make_unique<platform::vx420::SimBoard>(parsed.options.board, clock);
    platform::pc::SimulatedPc pc(clock);
    pc.disable(); // no system-timer ticks: the loop's reads are not to be interrupted by them
    if (board) pc.attach(board->base(), board->last(), board.get());
    std::unique_ptr<platform::host::PortTrace> trace;
    std::string error;
    if (!log_path.empty()) {
        trace = platform::host::PortTrace::open(log_path, &pc, clock, nullptr, &error);
        if (!trace) die("%s", error.c_str());
    }
    bus = trace ? static_cast<platform::PortBus*>(trace.get()) : &pc;

    fuse_operations ops{};
    ops.getattr = rig_getattr;
    ops.readdir = rig_readdir;
    ops.open = rig_open;
    ops.read = rig_read;
    ops.write = rig_write;
    ops.truncate = rig_truncate;
    char arg0[] = "vx420-port-rig";
    char* fuse_argv[] = {arg0, nullptr};
    fuse_args args = FUSE_ARGS_INIT(1, fuse_argv);
    fuse* fs = fuse_new(&args, &ops, sizeof ops, nullptr);
    fuse_opt_free_args(&args); // what fuse_new added to them
    if (!fs) die("cannot start the FUSE file system");
    if (fuse_mount(fs, mount_point.c_str()) != 0) die("cannot mount the FUSE file system on %s", mount_point.c_str());

    struct sigaction wake_action {};
    wake_action.sa_handler = wake; // no SA_RESTART: the loop's read returns EINTR
    ::sigaction(SIGUSR1, &wake_action, nullptr);
    struct sigaction forward {};
    forward.sa_handler = forward_signal;
    forward.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(sig, &forward, nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) die("cannot fork: %s", std::strerror(errno));
    if (pid == 0) {
        // The command's side: its /dev/port, /proc/ioports and /run, then the command itself.
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1}) ::signal(sig, SIG_DFL);
        replace_dev_port(scratch, mount_point + port_file);
        bind_over(ioports_file, "/proc/ioports");
        check(::mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755"), "cannot mount a tmpfs on", "/run");
        // /run/lock as Debian makes it, so no program here falls back to the shared /tmp.
        if (::mkdir("/run/lock", 01777) != 0 || ::chmod("/run/lock", 01777) != 0)
            die("cannot make /run/lock: %s", std::strerror(errno));
        ::execvp(command[0], command);
        std::fprintf(stderr, "vx420-port-rig: cannot run %s: %s\n", command[0], std::strerror(errno));
        ::_exit(127);
    }
    child = pid;

    // The waiter ends the loop once the command has ended.
    int status = 0;
    const pthread_t loop_thread = ::pthread_self();
    std::thread waiter([&] {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        fuse_exit(fs);
        ::pthread_kill(loop_thread, SIGUSR1);
    });
    fuse_loop(fs);
    waiter.join();
    child = 0;
    fuse_unmount(fs);
    fuse_destroy(fs);
    if (trace) {
        trace->close();
        const std::string problem = trace->problem();
        if (!problem.empty()) die("%s", problem.c_str());
    }
    ::umount2(scratch.c_str(), MNT_DETACH);
    ::rmdir(scratch.c_str()); // ours: made empty by mkdtemp, its tmpfs gone with the namespace
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : rig_failed;
}
