// Checked, buffered writing of line files: a short or failed write is noticed and counted.
#include "platform/host/log_file.h"

#include "platform/host/output_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform::host {

LogFile::LogFile(int fd, bool owns_fd, std::string name, std::size_t buffer_limit)
        : fd_(fd), owns_fd_(owns_fd), name_(std::move(name)), limit_(buffer_limit)
{}

LogFile::~LogFile()
{
    flush();
    if (owns_fd_ && fd_ >= 0) ::close(fd_);
}

int LogFile::open_for_writing(const std::string& path, std::string* err)
{
    // Without blocking, so that a FIFO put there after the programs' checks (check_log_files)
    // cannot hold the program in open(); a regular file is truncated once it is known to be one.
    // A program with more rights than its user writes nothing another user planted (open_output).
    const int fd = open_output(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644, err);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0)) {
        *err = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void LogFile::add(std::string_view line)
{
    ++added_;
    if (error_ != 0) return;
    buffer_.append(line);
    if (buffer_.size() >= limit_) write_out();
}

bool LogFile::flush()
{
    if (error_ == 0 && !buffer_.empty()) write_out();
    return error_ == 0;
}

void LogFile::write_out()
{
    std::size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    reached_ += static_cast<std::uint64_t>(
        std::count(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(done), '\n'));
    buffer_.clear();
}

void LogFile::check_still_named(const std::string& path)
{
    struct stat written {
    }, named{};
    if (::fstat(fd_, &written) != 0) return;
    unnamed_ = ::stat(path.c_str(), &named) != 0 || named.st_dev != written.st_dev || named.st_ino != written.st_ino;
}

std::string LogFile::problem() const
{
    if (error_ == 0 && unnamed_)
        return name_ + " was moved or removed while it was written: its " + std::to_string(added_) +
               " lines are lost there";
    if (error_ == 0) return {};
    return name_ + " is incomplete: " + std::strerror(error_) + " (" + std::to_string(reached_) + " of " +
           std::to_string(added_) + " lines reached it)";
}

} // namespace platform::host
