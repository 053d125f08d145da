// Takes and releases the board's lock file. The file is opened without following links and
// never truncated before it is locked: in /tmp anyone may have placed something under its name.
#include "platform/ioports/board_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::ioports {

namespace {

constexpr std::size_t max_holder_text = 256;
constexpr std::size_t max_program_name = 32;

// The lock file opened for locking, or -1 with why in *err. writable: the holder's line can be
// written into it.
int open_lock_file(const std::string& path, bool& writable, std::string* err)
{
    constexpr int flags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    writable = true;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | flags, 0644);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        // A file another user made: it can still be locked, only not written.
        fd = ::open(path.c_str(), O_RDONLY | flags);
        writable = false;
    }
    if (fd < 0) {
        *err = path + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *err = path + ": not a regular file";
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string read_holder(int fd)
{
    char buffer[max_holder_text];
    ssize_t n;
    do n = ::pread(fd, buffer, sizeof buffer, 0);
    while (n < 0 && errno == EINTR);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

void write_holder(int fd, std::string_view program)
{
    std::string name(program.substr(0, max_program_name));
    const std::string line = std::to_string(::getpid()) + " " + name + "\n";
    if (::ftruncate(fd, 0) != 0) return;
    ssize_t n;
    do n = ::pwrite(fd, line.data(), line.size(), 0);
    while (n < 0 && errno == EINTR);
}

} // namespace

std::string lock_file_name(std::uint16_t base) { return "vx420-" + std::to_string(base & 0xFFF0u) + ".lock"; }

std::string describe_holder(std::string_view text)
{
    const auto end = text.find('\n');
    if (end == std::string_view::npos) return "another program";
    const std::string_view line = text.substr(0, end);
    const auto space = line.find(' ');
    if (space == 0 || space == std::string_view::npos || space > 10) return "another program";
    const std::string_view pid = line.substr(0, space), name = line.substr(space + 1);
    for (char c : pid)
        if (c < '0' || c > '9') return "another program";
    if (name.empty() || name.size() > max_program_name) return "another program";
    for (char c : name)
        if (c <= ' ' || c > '~') return "another program";
    return "PID " + std::string(pid) + " (" + std::string(name) + ")";
}

LockResult BoardLock::take(std::uint16_t base, std::string_view program, const std::vector<std::string>& dirs,
                           BoardLock& lock, std::string* err)
{
    lock.release();
    const std::string base_text = std::to_string(base & 0xFFF0u);
    std::string reasons; // why each directory before the chosen one would not do
    auto pass_over = [&](const std::string& reason) { reasons += (reasons.empty() ? "" : "; ") + reason; };
    for (const std::string& dir : dirs) {
        struct stat st {};
        if (::stat(dir.c_str(), &st) != 0) {
            pass_over(dir + ": " + std::strerror(errno));
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            pass_over(dir + ": not a directory");
            continue;
        }
        const std::string path = dir + "/" + lock_file_name(base);
        bool writable = false;
        std::string reason;
        const int fd = open_lock_file(path, writable, &reason);
        if (fd < 0) {
            // A directory that is there but will not have the file: on to the next only when the
            // file is absent too, or two programs could end up locking different files.
            if (::lstat(path.c_str(), &st) == 0 || errno != ENOENT) {
                *err = "cannot lock the board at " + base_text + ": " + reason;
                return LockResult::failed;
            }
            pass_over(reason);
            continue;
        }
        int r;
        do r = ::flock(fd, LOCK_EX | LOCK_NB);
        while (r != 0 && errno == EINTR);
        if (r != 0) {
            const int flock_errno = errno;
            if (flock_errno == EWOULDBLOCK) {
                // The holder writes its line just after it locks: give it a moment to appear.
                std::string holder = describe_holder(read_holder(fd));
                for (int tries = 0; holder == "another program" && tries < 20; ++tries) {
                    ::usleep(1000);
                    holder = describe_holder(read_holder(fd));
                }
                ::close(fd);
                *err = "board at " + base_text + " is in use by " + holder;
                if (holder == "another program") *err += " (it holds " + path + ")";
                return LockResult::in_use;
            }
            ::close(fd);
            *err = "cannot lock the board at " + base_text + ": " + path + ": " + std::strerror(flock_errno);
            return LockResult::failed;
        }
        if (writable) write_holder(fd, program);
        lock.fd_ = fd;
        lock.path_ = path;
        return LockResult::taken;
    }
    *err = "cannot lock the board at " + base_text + ": no lock directory will do (" + reasons + ")";
    return LockResult::failed;
}

BoardLock::BoardLock(BoardLock&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

BoardLock& BoardLock::operator=(BoardLock&& other) noexcept
{
    if (this != &other) {
        release();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

BoardLock::~BoardLock() { release(); }

void BoardLock::release()
{
    if (fd_ < 0) return;
    // The line is emptied while the lock is still held, so no later holder's line is lost.
    if (::ftruncate(fd_, 0) != 0) {
        // Opened read-only, or the file system refused: the stale line does no harm, as only the
        // lock itself says whether the board is taken.
    }
    ::close(fd_);
    fd_ = -1;
    path_.clear();
}

} // namespace platform::ioports
