// Refuses outputs that would destroy something (an input, a device, a directory) and writes
// through a temporary file and rename(2), so an interrupted or failed write leaves the old file.
#include "platform/host/output_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::host {

namespace {

std::string reason(const std::string& path, int err) { return path + ": " + std::strerror(err); }

bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The file a symbolic link names, so that the link survives; path itself otherwise.
std::string target_of(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

} // namespace

const char* file_kind(mode_t mode)
{
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISREG(mode)) return "a regular file";
    return "not a regular file";
}

bool check_output(const std::string& path, std::initializer_list<std::string_view> inputs, std::string* err)
{
    if (path.empty()) {
        *err = "the path is empty";
        return false;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        *err = reason(path, errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *err = path + ": is " + file_kind(st.st_mode) + ", not a regular file; it is left alone";
        return false;
    }
    for (std::string_view input : inputs) {
        struct stat in {};
        if (::stat(std::string(input).c_str(), &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino) {
            *err = path + ": is the input " + std::string(input) + " itself; it is left alone";
            return false;
        }
    }
    return true;
}

bool same_file(const std::string& a, const std::string& b)
{
    if (a == b) return true;
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool check_log_files(std::initializer_list<NamedOutput> files, std::string* err)
{
    for (const NamedOutput& file : files) {
        if (file.path.empty()) continue;
        std::string why;
        if (!check_output(std::string(file.path), {}, &why)) {
            *err = std::string(file.option) + ": " + why;
            return false;
        }
    }
    for (auto a = files.begin(); a != files.end(); ++a)
        for (auto b = a + 1; b != files.end(); ++b)
            if (!a->path.empty() && !b->path.empty() && same_file(std::string(a->path), std::string(b->path))) {
                *err = std::string(a->option) + " and " + std::string(b->option) + " name the same file '" +
                       std::string(b->path) + "'; each needs its own";
                return false;
            }
    return true;
}

bool write_file_atomically(const std::string& path, std::string_view bytes,
                           std::initializer_list<std::string_view> inputs, std::string* err)
{
    if (!check_output(path, inputs, err)) return false;
    const std::string target = target_of(path);
    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;

    // A fresh name beside the target, on the same file system so that rename is atomic;
    // O_EXCL makes sure no file that was there already is written into.
    std::random_device entropy;
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(entropy() % 1000000);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        *err = path + ": cannot be written: " + std::strerror(errno);
        return false;
    }
    bool ok = write_all(fd, bytes);
    if (ok && existed) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    if (ok) ok = ::fsync(fd) == 0;
    int errno_of_failure = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        errno_of_failure = errno;
    }
    if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        errno_of_failure = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str()); // ours alone: made above with O_EXCL
        *err = path + ": cannot be written: " + std::strerror(errno_of_failure);
    }
    return ok;
}

} // namespace platform::host
