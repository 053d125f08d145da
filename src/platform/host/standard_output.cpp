// Checked standard output: every failed write and the final close are told, as the programs'
// own failures.
#include "platform/host/standard_output.h"

#include "platform/host/messages.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform::host {

void claim_standard_streams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null = ::open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
}

namespace {

// The first failed write_all: stdio keeps only that some write failed, not why.
struct KeptFailure {
    std::FILE* stream = nullptr;
    int error = 0;
};
KeptFailure kept;

} // namespace

bool write_all(std::FILE* stream, std::string_view text)
{
    if (std::ferror(stream)) return false;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stream) == text.size() && !std::ferror(stream)) return true;
    if (kept.error == 0 || kept.stream != stream) kept = {stream, errno != 0 ? errno : EIO};
    return false;
}

int output_error(std::FILE* stream)
{
    errno = 0;
    const bool flushed = std::fflush(stream) == 0;
    const int error = errno;
    if (flushed && !std::ferror(stream)) return 0;
    if (kept.stream == stream && kept.error != 0) return kept.error;
    return error != 0 ? error : EIO;
}

std::string write_error(int error)
{
    return std::string("write error: ") +
           (error == EBADF ? "standard output is not open for writing" : std::strerror(error));
}

bool output_complete(std::FILE* out, std::FILE* err)
{
    const int error = output_error(out);
    if (error == 0) return true;
    warn(err, "%s", write_error(error).c_str());
    std::clearerr(out);
    if (kept.stream == out) kept = {};
    return false;
}

int close_standard_output(int status, int output_status)
{
    const int error = output_error(stdout);
    errno = 0;
    const bool closed = std::fclose(stdout) == 0;
    const int close_error = error != 0 ? error : closed ? 0 : errno != 0 ? errno : EIO;
    if (close_error == 0) return status;
    warn(stderr, "%s", write_error(close_error).c_str());
    return output_status;
}

} // namespace platform::host
