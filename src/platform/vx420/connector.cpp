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

// The levels a port's lines take from the drivers on them: undriven lines float high.
std::uint8_t driven_levels(const Drive& drive, int port)
{
    const auto p = static_cast<std::size_t>(port);
    return static_cast<std::uint8_t>(drive.value[p] | ~drive.mask[p]);
}

std::uint8_t swap_nibbles(std::uint8_t v) { return static_cast<std::uint8_t>(v << 4 | v >> 4); }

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

Connector::Connector(const SimBoardOptions& options) : plug_(options.plug), path_(options.lines_path)
{
    for (const StuckLine& line : options.stuck) {
        if (line.port > 2 || line.bit > 7) continue;
        const auto bit = static_cast<std::uint8_t>(1u << line.bit);
        stuck_mask_[line.port] |= bit;
        stuck_level_[line.port] = static_cast<std::uint8_t>(line.high ? stuck_level_[line.port] | bit
                                                                      : stuck_level_[line.port] & ~bit);
    }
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

std::uint8_t Connector::stuck(int port, std::uint8_t levels) const
{
    const auto p = static_cast<std::size_t>(port);
    return static_cast<std::uint8_t>((levels & ~stuck_mask_[p]) | stuck_level_[p]);
}

std::uint8_t Connector::outside_levels(int port, const Drive& drive)
{
    switch (plug_) {
    case Plug::loopback: {
        // A and B face each other bit for bit; C's lower half faces its upper half.
        if (port == 2) return swap_nibbles(driven_levels(drive, 2));
        return driven_levels(drive, port == 0 ? 1 : 0);
    }
    case Plug::lines_file: {
        const int fd = lines_fd(false);
        std::uint8_t byte = 0xFF;
        if (fd >= 0 && pread_retry(fd, &byte, 1, port) != 1) byte = 0xFF;
        return byte;
    }
    case Plug::none: break;
    }
    return 0xFF;
}

std::uint8_t Connector::levels(int port, const Drive& drive)
{
    const auto p = static_cast<std::size_t>(port);
    const std::uint8_t outside = outside_levels(port, drive);
    std::uint8_t level;
    if (plug_ == Plug::lines_file) {
        level = static_cast<std::uint8_t>((outside & ~drive.mask[p]) | (drive.value[p] & drive.mask[p]));
    } else {
        // Wired: a line driven low by either side is low (the loopback's two outputs facing).
        level = static_cast<std::uint8_t>(outside & driven_levels(drive, port));
    }
    return stuck(port, level);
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
    const auto out = stuck(port, drive.value[p]);
    const auto byte = static_cast<std::uint8_t>((current[p] & ~drive.mask[p]) | (out & drive.mask[p]));
    pwrite_retry(fd, &byte, 1, port);
}

} // namespace platform::vx420
