// Refuses outputs that would destroy something (an input, a device, a directory) and writes
// through a temporary file and rename(2), so an interrupted or failed write leaves the old file.
#include "platform/host/output_file.h"

#include "platform/host/files.h"

#include <algorithm>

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

bool sticky_and_open_to_all(const struct stat& folder)
{
    return S_ISDIR(folder.st_mode) && (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
}

// Why an entry is not used, without its path: the callers name it.
std::string planted_message(PlantedRule rule, const struct stat& entry)
{
    const std::string where = " in a sticky folder anyone may write, ";
    const std::string whose =
        "of user " + std::to_string(entry.st_uid) + where + "neither this program's user's nor the folder owner's: ";
    switch (rule) {
    case PlantedRule::none: break;
    case PlantedRule::symlinks: return "a symbolic link " + whose + "it is not followed (the protected_symlinks rule)";
    case PlantedRule::regular: return "a file " + whose + "it is not written (the protected_regular rule)";
    case PlantedRule::fifos: return "a FIFO " + whose + "it is not opened (the protected_fifos rule)";
    case PlantedRule::hardlinks:
        return "a file with " + std::to_string(entry.st_nlink) + " names" + where +
               "it is not written, as that would write the file its other names have (the protected_hardlinks rule)";
    }
    return {};
}

// The file a symbolic link names, so that the link survives; path itself otherwise.
std::string target_of(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// After a rename the new name lasts a crash only once the folder holding it is on disk as well.
// 0, or the error that says the name may be lost. Best effort where the folder cannot be opened
// (searchable, not readable) or the file system has nothing to sync for folders (EINVAL).
int sync_folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    const int error = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    ::close(fd);
    return error;
}

} // namespace

PlantedRule planted_rule(const struct stat& folder, const struct stat& entry, uid_t user)
{
    if (!sticky_and_open_to_all(folder)) return PlantedRule::none;
    if (S_ISREG(entry.st_mode) && entry.st_nlink > 1) return PlantedRule::hardlinks;
    if (entry.st_uid == user || entry.st_uid == folder.st_uid) return PlantedRule::none;
    if (S_ISLNK(entry.st_mode)) return PlantedRule::symlinks;
    if (S_ISREG(entry.st_mode)) return PlantedRule::regular;
    if (S_ISFIFO(entry.st_mode)) return PlantedRule::fifos;
    return PlantedRule::none; // a directory, device or socket: no output at all (check_output)
}

bool check_planted(const std::string& path, std::string* err)
{
    if (path.empty() || !running_elevated()) return true;
    // Each entry on the way, in the folder that holds it: a link is judged wherever it is, the
    // last entry whatever it is.
    std::string folder = path[0] == '/' ? "/" : ".";
    for (std::size_t start = 0; start < path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end == start) {
            start = end + 1;
            continue;
        }
        const std::string entry = path.substr(0, end);
        const bool last = path.find_first_not_of('/', end) == std::string::npos;
        struct stat held {
        }, in{};
        if (::lstat(entry.c_str(), &held) != 0) return true; // nothing there yet: the open judges again
        if ((last || S_ISLNK(held.st_mode)) && ::stat(folder.c_str(), &in) == 0) {
            const PlantedRule rule = planted_rule(in, held, ::geteuid());
            if (rule != PlantedRule::none && (last || rule == PlantedRule::symlinks)) {
                *err = entry + ": " + planted_message(rule, held);
                return false;
            }
        }
        folder = entry;
        start = end + 1;
    }
    return true;
}

int open_output(const std::string& path, int flags, mode_t mode, std::string* err)
{
    const auto failed = [err](int error) {
        *err = std::strerror(error);
        return -1;
    };
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!running_elevated() || name.empty() || name == "." || name == "..") {
        const int fd = ::open(path.c_str(), flags, mode);
        return fd >= 0 ? fd : failed(errno);
    }
    if (!check_planted(path, err)) return -1;
    // The entry is judged and opened in the same folder, held open: an entry of the program's
    // user or of the folder's owner cannot be swapped there by anyone else (the sticky bit), and
    // anything else is opened without following a link and judged again once open.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return failed(errno);
    struct stat in {
    }, entry{};
    if (::fstat(dir, &in) != 0) {
        const int error = errno;
        ::close(dir);
        return failed(error);
    }
    const bool via_link = ::fstatat(dir, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode);
    PlantedRule rule = via_link ? planted_rule(in, entry, ::geteuid()) : PlantedRule::none;
    // An accepted link may lead into another such folder: what it names there is judged too.
    char resolved[PATH_MAX];
    if (via_link && rule == PlantedRule::none && ::realpath(path.c_str(), resolved) && !check_planted(resolved, err)) {
        ::close(dir);
        return -1;
    }
    int fd = -1, error = 0;
    if (rule == PlantedRule::none) {
        fd = ::openat(dir, name.c_str(), flags | (via_link ? 0 : O_NOFOLLOW), mode);
        error = errno;
        if (fd < 0 && error == ELOOP && !via_link && ::fstatat(dir, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0)
            rule = planted_rule(in, entry, ::geteuid());
        else if (fd >= 0 && !via_link && ::fstat(fd, &entry) == 0) rule = planted_rule(in, entry, ::geteuid());
    }
    ::close(dir);
    if (rule != PlantedRule::none) {
        if (fd >= 0) ::close(fd); // opened, never written: no O_TRUNC
        *err = planted_message(rule, entry);
        return -1;
    }
    return fd >= 0 ? fd : failed(error);
}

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
    if (!check_planted(path, err)) return false;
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
    struct stat sa {
    }, sb{};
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

OutputFile::~OutputFile()
{
    if (!file_) return;
    std::fclose(file_);
    ::unlink(temporary_.c_str()); // ours alone: made by open with O_EXCL
}

bool OutputFile::open(const std::string& path, std::string* err)
{
    // Judged once the link is followed, so that a link planted after the callers' own check is
    // not followed, and one planted after this is replaced by the rename, not followed.
    target_ = target_of(path);
    if (!check_planted(path, err) || (target_ != path && !check_planted(target_, err))) return false;
    struct stat old {};
    const bool existed = ::stat(target_.c_str(), &old) == 0;

    // A fresh name beside the target, on the same file system so that rename is atomic;
    // O_EXCL makes sure no file that was there already is written into.
    std::random_device entropy;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary_ = target_ + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(entropy() % 1000000);
        fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        *err = std::strerror(errno);
        return false;
    }
    // The finished file gets the old file's permission bits, or those a new file gets.
    if (!existed || ::fchmod(fd, old.st_mode & 07777) == 0) file_ = ::fdopen(fd, "w");
    if (file_) return true;
    *err = std::strerror(errno);
    ::close(fd);
    ::unlink(temporary_.c_str());
    return false;
}

bool OutputFile::commit(std::string* err)
{
    if (!file_) {
        *err = std::strerror(EBADF);
        return false;
    }
    bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
    int error = ok ? 0 : errno;
    if (ok && ::fsync(::fileno(file_)) != 0) {
        ok = false;
        error = errno;
    }
    if (std::fclose(file_) != 0 && ok) {
        ok = false;
        error = errno;
    }
    file_ = nullptr;
    if (ok && ::rename(temporary_.c_str(), target_.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary_.c_str());
        *err = std::strerror(error != 0 ? error : EIO);
        return false;
    }
    // In place now (its temporary name is gone), but it may not last a crash: said as a failure.
    if ((error = sync_folder_of(target_)) == 0) return true;
    *err = std::strerror(error);
    return false;
}

bool write_file_atomically(const std::string& path, std::string_view bytes,
                           std::initializer_list<std::string_view> inputs, std::string* err)
{
    if (!check_output(path, inputs, err)) return false;
    OutputFile file;
    std::string why;
    bool ok = file.open(path, &why);
    if (ok) {
        std::fwrite(bytes.data(), 1, bytes.size(), file.file()); // a short write shows in commit
        ok = file.commit(&why);
    }
    if (!ok) *err = path + ": cannot be written: " + why;
    return ok;
}

} // namespace platform::host
