// Reads and writes the lines file through its path: a replaced file is reopened, a deleted one
// reads high until a write creates it again.
#include "platform/vx420/lines_file.h"

#include "platform/host/output_file.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform::vx420 {

namespace {

constexpr int lines_bytes = 3;
// O_NONBLOCK keeps the open from waiting for a peer when the path names a FIFO, and O_NOCTTY keeps
// a terminal from becoming the controlling one.
constexpr int open_flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

ssize_t pread_retry(int fd, void* buffer, std::size_t count, off_t offset)
{
    ssize_t n;
    do n = ::pread(fd, buffer, count, offset);
    while (n < 0 && errno == EINTR);
    return n;
}

ssize_t pwrite_retry(int fd, const void* buffer, std::size_t count, off_t offset)
{
    ssize_t n;
    do n = ::pwrite(fd, buffer, count, offset);
    while (n < 0 && errno == EINTR);
    return n;
}

// "/tmp/lines" gives "/tmp", "/lines" gives "/", and a bare "lines" gives ".".
std::string folder_of(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

bool check_lines_path(const std::string& path, std::string* err)
{
    return check_lines_path(path, LinesUse::read_write, err);
}

bool check_lines_path(const std::string& path, LinesUse use, std::string* err)
{
    struct stat st {};
    if (path.empty()) {
        *err = "the path is empty";
        return false;
    }
    // The lines are written there: with more rights than its user the program writes through
    // nothing another user planted in a folder anyone may write, as for every output.
    if (use == LinesUse::read_write && !host::check_planted(path, err)) return false;
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            *err = path + ": is " + host::file_kind(st.st_mode) + ", not a regular file";
            return false;
        }
        const bool writes = use == LinesUse::read_write;
        std::string why;
        const int fd = writes ? host::open_output(path, O_RDWR | O_CREAT | open_flags, 0644, &why)
                              : ::open(path.c_str(), O_RDONLY | open_flags);
        if (fd < 0) {
            if (why.empty()) why = std::strerror(errno);
            *err = path + ": cannot be opened for reading" + (writes ? " and writing: " : ": ") + why;
            return false;
        }
        ::close(fd);
        return true;
    }
    if (errno != ENOENT) {
        *err = path + ": " + std::strerror(errno);
        return false;
    }
    const std::string folder = folder_of(path);
    if (::stat(folder.c_str(), &st) != 0) {
        *err = path + ": its folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *err = path + ": " + folder + " is not a directory";
        return false;
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        *err = path + ": cannot be created in " + folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

LinesFile::LinesFile(std::string path, Clock& clock) : path_(std::move(path)), clock_(clock) {}

LinesFile::~LinesFile() { close_file(); }

void LinesFile::close_file()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    writable_ = false;
}

void LinesFile::open_file(bool create)
{
    close_file();
    // A file put in its place meanwhile is written only where an output may be; else it is read.
    // Written only as an output may be (nothing another user planted is written through); a file
    // that may not be written, or that is gone, is read if it can be.
    std::string why;
    if (create || ::access(path_.c_str(), F_OK) == 0)
        fd_ = host::open_output(path_, O_RDWR | O_CREAT | open_flags, 0644, &why);
    writable_ = fd_ >= 0;
    if (fd_ < 0) fd_ = ::open(path_.c_str(), O_RDONLY | open_flags);
    struct stat st {};
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) close_file(); // only a regular file
    dev_ = st.st_dev;
    ino_ = st.st_ino;
}

// Reopens the path when the file there is not the one held; closes it when there is none.
void LinesFile::follow(bool at_once)
{
    const auto now = std::chrono::nanoseconds(clock_.now_ns());
    // checked_ forces the first look, since last_check_ starts at zero and a clock still below 200
    // ms would otherwise skip it.
    if (!at_once && checked_ && now - last_check_ < check_period) return;
    checked_ = true;
    last_check_ = now;
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) {
        close_file();
        return;
    }
    // Changes made in place keep device and inode, so the descriptor stays; a file renamed over
    // the path has another inode and is opened afresh.
    if (fd_ >= 0 && st.st_dev == dev_ && st.st_ino == ino_) return;
    open_file(false);
}

std::uint8_t LinesFile::read(int port)
{
    if (port < 0 || port >= lines_bytes) return 0xFF;
    follow(false);
    std::uint8_t byte = 0xFF;
    // Reading past the end returns 0 bytes, so port 2 of a two-byte file reads high.
    if (fd_ < 0 || pread_retry(fd_, &byte, 1, port) != 1) byte = 0xFF;
    return byte;
}

std::array<std::uint8_t, 3> LinesFile::read_all()
{
    follow(false);
    std::array<std::uint8_t, lines_bytes> bytes;
    bytes.fill(0xFF);
    const ssize_t have = fd_ < 0 ? 0 : pread_retry(fd_, bytes.data(), bytes.size(), 0);
    for (auto k = static_cast<std::size_t>(have > 0 ? have : 0); k < bytes.size(); ++k) bytes[k] = 0xFF;
    return bytes;
}

void LinesFile::write(int port, std::uint8_t mask, std::uint8_t value)
{
    if (port < 0 || port >= lines_bytes) return;
    const auto p = static_cast<std::size_t>(port);
    // Remembered before the file is touched, so levels that cannot be written now can still fill a
    // file that appears later.
    driven_mask_[p] = mask;
    driven_value_[p] = static_cast<std::uint8_t>(value & mask);
    // Checked without the 200 ms limit, because a write to a descriptor whose file was deleted or
    // replaced would not reach the file now at the path.
    follow(true);
    // A file held read-only is tried again for writing at each write, and a missing one is
    // created.
    if (fd_ < 0 || !writable_) open_file(true);
    if (fd_ < 0 || !writable_) return;
    std::array<std::uint8_t, lines_bytes> current;
    current.fill(0xFF);
    const ssize_t have = pread_retry(fd_, current.data(), current.size(), 0);
    const int present = have > 0 ? static_cast<int>(have) : 0;
    // Bytes the file lacks (a short file, or one made again after it was deleted) get what the
    // board drives on their ports, high where it drives nothing; so the file holds all three.
    for (int k = present; k < lines_bytes; ++k) {
        // This port's own byte is written last, from current, where a missing byte counts as 0xFF.
        if (k == port) continue;
        const auto q = static_cast<std::size_t>(k);
        // With mask 0x0F and value 0x05 last driven, the byte is 0xF0 | 0x05 = 0xF5; a port never
        // written has mask 0 and gives 0xFF.
        const auto byte = static_cast<std::uint8_t>(~driven_mask_[q] | driven_value_[q]);
        pwrite_retry(fd_, &byte, 1, k);
    }
    // Lines outside mask keep what other programs put there: 0x3C in the file with mask 0x0F and
    // value 0x05 becomes 0x30 | 0x05 = 0x35.
    const auto byte = static_cast<std::uint8_t>((current[p] & ~mask) | (value & mask));
    pwrite_retry(fd_, &byte, 1, port);
}

} // namespace platform::vx420
