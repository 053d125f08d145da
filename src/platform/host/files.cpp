// Read-only files on disk, opened as raw bytes and read with plain read and lseek; the lookup
// tries the current directory first, then the executable's own data directories.
#include "platform/host/files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::host {

namespace {

class DiskFile : public File {
public:
    explicit DiskFile(int fd) : fd_(fd) {}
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
std::unique_ptr<File> open_regular(const std::string& path)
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

} // namespace

DiskFileSystem::DiskFileSystem(std::string_view executable_path)
{
    std::string path(executable_path);
    if (path.find('/') == std::string::npos) {
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        path = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }
    const std::string directory = directory_of(path);
    if (directory.empty()) return;
    directories_.push_back(directory);
    directories_.push_back(directory + (directory == "/" ? "" : "/") + "../share/vx420dg");
}

std::unique_ptr<File> DiskFileSystem::open_read(std::string_view name)
{
    if (name.empty()) return nullptr;
    const std::string file(name);
    if (auto f = open_regular(file)) return f;
    for (const auto& d : directories_)
        if (auto f = open_regular(d + "/" + file)) return f;
    return nullptr;
}

} // namespace platform::host
