// Read-only files on disk, opened as raw bytes and read with plain read and lseek; the lookup
// tries the current directory first, then the executable's own data directories.
#include "platform/host/files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::host {

namespace {

class DiskFile : public File {
public:
    explicit DiskFile(int fd) : fd_(fd) {}
    bool stat(struct stat& st) const { return ::fstat(fd_, &st) == 0; }
    ~DiskFile() override { ::close(fd_); }
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;

    std::size_t read(void* buffer, std::size_t count) override
    {
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, count);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return 0;
        }
    }

    bool seek(std::int64_t offset, bool from_start) override
    {
        if (from_start && offset < 0) return false;
        if (!from_start) {
            const off_t here = ::lseek(fd_, 0, SEEK_CUR);
            if (here < 0 || here + offset < 0) return false;
        }
        return ::lseek(fd_, static_cast<off_t>(offset), from_start ? SEEK_SET : SEEK_CUR) >= 0;
    }

private:
    int fd_;
};

std::string directory_of(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Only regular files: a directory, FIFO or device of the same name is no help file. Opened
// without blocking, so a FIFO with no writer cannot hold the program in open().
std::unique_ptr<DiskFile> open_regular(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return std::make_unique<DiskFile>(fd);
}

std::string proc_self_exe()
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// Why an elevated program passes over a file of the current directory; empty when it may use it.
std::string untrusted(const struct stat& st)
{
    if (st.st_uid != 0) return "it is owned by user id " + std::to_string(st.st_uid) + ", not root";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "users other than root may write it";
    return {};
}

} // namespace

bool running_elevated()
{
    return ::getuid() == 0 || ::getauxval(AT_SECURE) != 0 || ::geteuid() != ::getuid() || ::getegid() != ::getgid();
}

std::string executable_path(std::string_view argv0)
{
    std::string path = proc_self_exe();
    return path.empty() ? std::string(argv0) : path;
}

DiskFileSystem::DiskFileSystem(std::string_view executable_path, bool elevated) : elevated_(elevated)
{
    std::string path(executable_path);
    if (path.find('/') == std::string::npos) path = proc_self_exe();
    const std::string directory = directory_of(path);
    if (directory.empty()) return;
    directories_.push_back(directory);
    const std::string from = directory == "/" ? directory : directory + "/";
    directories_.push_back(from + VX420_DATA_FROM_BIN);
    if (std::string_view(VX420_DATA_FROM_SBIN) != VX420_DATA_FROM_BIN)
        directories_.push_back(from + VX420_DATA_FROM_SBIN);
}

std::unique_ptr<File> DiskFileSystem::open_read(std::string_view name)
{
    std::size_t place = 0;
    return open_read_from(name, &place);
}

std::unique_ptr<File> DiskFileSystem::open_read_from(std::string_view name, std::size_t* place)
{
    if (name.empty()) return nullptr;
    const std::string file(name);
    if (*place == 0) {
        *place = 1;
        if (auto f = open_regular(file)) {
            struct stat st {};
            const std::string why = !elevated_ ? std::string() : !f->stat(st) ? "it cannot be examined" : untrusted(st);
            if (why.empty()) return f;
            const std::string note = "passed over ./" + file + " in the current directory: " + why +
                                     ", and the program runs with root's rights";
            if (std::find(notes_.begin(), notes_.end(), note) == notes_.end()) notes_.push_back(note);
        }
    }
    while (*place <= directories_.size()) {
        const std::string& d = directories_[(*place)++ - 1];
        if (auto f = open_regular(d + "/" + file)) return f;
    }
    return nullptr;
}

} // namespace platform::host
