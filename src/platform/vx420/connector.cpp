// Line levels on P2: pull-ups with no plug, the loopback plug's wiring, or the lines file read
// with pread on every input read and written with pwrite when an output changes (never mapped:
// a file truncated under a mapping would raise SIGBUS).
#include "platform/vx420/connector.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform::vx420 {

namespace {

constexpr int lines_bytes = 3;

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

} // namespace

Connector::Connector(const SimBoardOptions& options)
    : plug_(options.plug), path_(options.lines_path), wiring_(options)
{
}

Connector::~Connector()
{
    if (fd_ >= 0) ::close(fd_);
}

// The file is opened when first needed and kept; a file that is missing is looked for again
// at each read, so one created later is seen, and created by the first output write.
int Connector::lines_fd(bool for_write)
{
    if (fd_ >= 0 && (writable_ || !for_write)) return fd_;
    if (fd_ >= 0) return -1; // opened read-only: outputs cannot reach it
    constexpr int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    fd_ = ::open(path_.c_str(), O_RDWR | flags | (for_write ? O_CREAT : 0), 0644);
    writable_ = fd_ >= 0;
    if (fd_ < 0 && errno != ENOENT) fd_ = ::open(path_.c_str(), O_RDONLY | flags);
    if (fd_ < 0 || (for_write && !writable_)) return -1;
    return fd_;
}

PortBytes Connector::file_levels()
{
    PortBytes bytes{0xFF, 0xFF, 0xFF};
    const int fd = lines_fd(false);
    if (fd < 0) return bytes;
    const ssize_t have = pread_retry(fd, bytes.data(), bytes.size(), 0);
    for (auto k = static_cast<std::size_t>(have > 0 ? have : 0); k < bytes.size(); ++k) bytes[k] = 0xFF;
    return bytes;
}

// Each line on its own: its driver's level, else what lies outside (a cut line sees nothing).
PortBytes Connector::own_levels(const Drive& drive, const PortBytes& outside) const
{
    PortBytes own;
    for (std::size_t p = 0; p < 3; ++p) {
        const auto beyond = static_cast<std::uint8_t>(outside[p] | wiring_.open()[p]);
        own[p] = static_cast<std::uint8_t>((drive.value[p] & drive.mask[p]) | (beyond & ~drive.mask[p]));
    }
    return own;
}

std::uint8_t Connector::levels(int port, const Drive& drive)
{
    const PortBytes outside = plug_ == Plug::lines_file ? file_levels() : PortBytes{0xFF, 0xFF, 0xFF};
    return wiring_.levels(port, own_levels(drive, outside));
}

void Connector::drive_changed(int port, const Drive& drive)
{
    if (plug_ != Plug::lines_file) return;
    const auto p = static_cast<std::size_t>(port);
    const int fd = lines_fd(true);
    if (fd < 0) return;
    std::array<std::uint8_t, lines_bytes> current;
    current.fill(0xFF);
    const ssize_t have = pread_retry(fd, current.data(), current.size(), 0);
    const int present = have > 0 ? static_cast<int>(have) : 0;
    // Lines the file does not reach yet read high: fill up to this port with 0xFF first.
    for (int k = present; k < port; ++k) {
        const std::uint8_t high = 0xFF;
        pwrite_retry(fd, &high, 1, k);
    }
    // The file sees the levels of the wires the outputs drive; a cut line does not reach it.
    const auto reach = static_cast<std::uint8_t>(drive.mask[p] & ~wiring_.open()[p]);
    const auto out = wiring_.levels(port, own_levels(drive, current));
    const auto byte = static_cast<std::uint8_t>((current[p] & ~reach) | (out & reach));
    pwrite_retry(fd, &byte, 1, port);
}

} // namespace platform::vx420
