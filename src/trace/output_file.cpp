// What may be written is the host's one rule; the temporary lies beside the target (same
// folder, so the rename is atomic), from mkstemp, and is streamed into.
#include "trace/output_file.h"

#include "platform/host/output_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace trace {

OutputFile::~OutputFile()
{
    if (file_ && file_ != stdout) {
        std::fclose(file_);
        ::unlink(temporary_.c_str());
    }
}

bool OutputFile::open(const std::string& path, const std::string& input_path, std::string& error)
{
    path_ = path;
    if (path == "-") {
        file_ = stdout;
        return true;
    }
    if (!(input_path == "-" ? platform::host::check_output(path, {}, &error)
                            : platform::host::check_output(path, {input_path}, &error)))
        return false;
    // A symbolic link stays: the file it names is the one replaced, its permission bits kept.
    char resolved[PATH_MAX];
    struct stat link{}, target{};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && ::realpath(path.c_str(), resolved))
        path_ = resolved;
    const bool exists = ::stat(path_.c_str(), &target) == 0;
    std::string name = path_ + ".XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int fd = ::mkstemp(buffer.data());
    if (fd < 0) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    temporary_ = buffer.data();
    // mkstemp makes it private; the finished file gets the old file's rights, or the usual ones.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, exists ? target.st_mode & 07777 : 0666 & ~mask);
    file_ = ::fdopen(fd, "w");
    if (!file_) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        ::close(fd);
        ::unlink(temporary_.c_str());
        return false;
    }
    return true;
}

bool OutputFile::commit(std::string& error)
{
    if (!file_) return false;
    if (file_ == stdout) {
        file_ = nullptr;
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            error = "cannot write to standard output: " + std::string(std::strerror(errno));
            return false;
        }
        return true;
    }
    const bool written = std::fflush(file_) == 0 && !std::ferror(file_);
    const int saved = errno;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!written || !closed || ::rename(temporary_.c_str(), path_.c_str()) != 0) {
        error = "cannot write '" + path_ + "': " + std::strerror(written && closed ? errno : saved);
        ::unlink(temporary_.c_str());
        return false;
    }
    return true;
}

} // namespace trace
