// Takes and releases the board's lock file in the lock folder. The folder is reached part by part
// without following a link and kept open, so every later step works in the folder that was
// judged; the file is opened without following a link or blocking, never truncated before it
// is locked, and after the lock the path must still name the file locked.
#include "platform/ioports/board_lock.h"

#include "platform/host/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace platform::ioports {

namespace {

constexpr std::size_t max_holder_text = 256;
constexpr std::size_t max_program_name = 32;
// A lock file replaced this many times while it was being locked is someone at work on the
// folder, not a race: the board is left alone.
constexpr int max_lock_attempts = 100;

std::string octal_mode(mode_t mode)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// The parts of path, without empty ones and ".".
std::vector<std::string> parts_of(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

// Why part of the folder at dir_fd could not be opened as a directory: a link is named as one.
std::string open_failure(int dir_fd, const std::string& part, const std::string& shown, int open_errno)
{
    struct stat st {};
    if (::fstatat(dir_fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) return shown + ": a symbolic link, which a lock folder is never reached through";
        if (!S_ISDIR(st.st_mode)) return shown + ": " + host::file_kind(st.st_mode) + ", not a directory";
    }
    return shown + ": " + std::strerror(open_errno);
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

// The lock file in the folder, opened for locking and judged by own_file, or -1 with why in *err.
int open_lock_file(const LockFolder& folder, const std::string& name, std::string* err)
{
    const std::string path = folder.path() + "/" + name;
    constexpr int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    const int fd = ::openat(folder.fd(), name.c_str(), flags, 0644);
    if (fd < 0) {
        const int open_errno = errno;
        struct stat st {};
        if (open_errno == ELOOP || open_errno == EISDIR || open_errno == ENXIO || open_errno == EWOULDBLOCK) {
            if (::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                *err = path + ": " + (S_ISLNK(st.st_mode) ? "a symbolic link" : host::file_kind(st.st_mode)) +
                       ", not a regular file; it is left alone";
                return -1;
            }
        }
        *err = path + ": " + std::strerror(open_errno);
        return -1;
    }
    struct stat st {};
    std::string why;
    if (::fstat(fd, &st) != 0) why = std::strerror(errno);
    else if (!own_file(st, &why)) why += "; it is left alone";
    if (!why.empty()) {
        *err = path + ": " + why;
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the folder's entry name is still the file fd has open.
bool still_named(const LockFolder& folder, const std::string& name, int fd)
{
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) != 0) return false;
    if (::fstatat(folder.fd(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace

std::string lock_file_name(std::uint16_t base) { return "vx420-" + std::to_string(base & 0xFFF0u) + ".lock"; }

bool own_file(const struct stat& st, std::string* why)
{
    if (!S_ISREG(st.st_mode)) {
        *why = std::string(host::file_kind(st.st_mode)) + ", not a regular file";
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        *why = "owned by user " + std::to_string(st.st_uid);
        return false;
    }
    if (st.st_nlink != 1) {
        *why = "a hard link (link count " + std::to_string(st.st_nlink) + ")";
        return false;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        *why = "writable by others (mode " + octal_mode(st.st_mode) + ")";
        return false;
    }
    return true;
}

bool LockFolder::open(const std::string& path, LockFolder& folder, std::string* err)
{
    folder.close();
    const std::vector<std::string> parts = parts_of(path);
    if (parts.empty()) {
        *err = "'" + path + "': not a folder for lock files";
        return false;
    }
    const bool absolute = path.front() == '/';
    int fd = ::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *err = path + ": " + std::strerror(errno);
        return false;
    }
    std::string shown = absolute ? "" : ".";
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        shown += "/" + parts[i];
        const int next = ::openat(fd, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            *err = open_failure(fd, parts[i], shown, errno);
            ::close(fd);
            return false;
        }
        ::close(fd);
        fd = next;
    }
    const std::string& last = parts.back();
    shown += "/" + last;
    if (!absolute) shown = shown.substr(2);
    // Made by this program: root's, 0755 (less under a stricter umask).
    if (::mkdirat(fd, last.c_str(), 0755) != 0 && errno != EEXIST) {
        *err = shown + ": cannot make it: " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    const int dir = ::openat(fd, last.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
        *err = open_failure(fd, last, shown, errno);
        ::close(fd);
        return false;
    }
    ::close(fd);
    struct stat st {};
    std::string why;
    if (::fstat(dir, &st) != 0) why = std::strerror(errno);
    else if (st.st_uid != ::geteuid() && st.st_uid != 0)
        why = "owned by user " + std::to_string(st.st_uid) + ", not by " +
              (::geteuid() == 0 ? std::string("root") : "user " + std::to_string(::geteuid()) + " or root");
    else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) why = "writable by others (mode " + octal_mode(st.st_mode) + ")";
    if (!why.empty()) {
        *err = shown + ": " + why + "; lock files are kept only in a folder no one else may write";
        ::close(dir);
        return false;
    }
    folder.fd_ = dir;
    folder.path_ = shown;
    return true;
}

LockFolder::LockFolder(LockFolder&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

LockFolder& LockFolder::operator=(LockFolder&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

LockFolder::~LockFolder() { close(); }

void LockFolder::close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
}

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

LockResult BoardLock::take(std::uint16_t base, std::string_view program, const std::string& dir, BoardLock& lock,
                           std::string* err, const std::function<void()>& between_open_and_lock)
{
    lock.release();
    const std::string base_text = std::to_string(base & 0xFFF0u);
    const std::string cannot = "cannot lock the board at " + base_text + ": ";
    LockFolder folder;
    std::string reason;
    if (!LockFolder::open(dir, folder, &reason)) {
        *err = cannot + reason;
        return LockResult::failed;
    }
    const std::string name = lock_file_name(base);
    const std::string path = folder.path() + "/" + name;
    for (int attempt = 0; attempt < max_lock_attempts; ++attempt) {
        const int fd = open_lock_file(folder, name, &reason);
        if (fd < 0) {
            *err = cannot + reason;
            return LockResult::failed;
        }
        if (between_open_and_lock) between_open_and_lock();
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
            *err = cannot + path + ": " + std::strerror(flock_errno);
            return LockResult::failed;
        }
        // Locked a file the folder no longer names (it was removed or replaced meanwhile): that
        // lock keeps no one off the board, so the file the folder names now is locked instead.
        if (!still_named(folder, name, fd)) {
            ::close(fd);
            continue;
        }
        write_holder(fd, program);
        lock.folder_ = std::move(folder);
        lock.fd_ = fd;
        lock.path_ = path;
        return LockResult::taken;
    }
    *err = cannot + path + ": replaced each time it was locked";
    return LockResult::failed;
}

BoardLock::BoardLock(BoardLock&& other) noexcept
        : folder_(std::move(other.folder_)), fd_(other.fd_), path_(std::move(other.path_))
{
    other.fd_ = -1;
}

BoardLock& BoardLock::operator=(BoardLock&& other) noexcept
{
    if (this != &other) {
        release();
        folder_ = std::move(other.folder_);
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
        // The file system refused: the stale line does no harm, as only the lock itself says
        // whether the board is taken.
    }
    ::close(fd_);
    fd_ = -1;
    path_.clear();
    folder_.close();
}

} // namespace platform::ioports
