// Byte reads and writes at I/O port addresses as pread/pwrite at that offset of /dev/port,
// guarded so that only the board's block is ever reached.
#include "platform/ioports/dev_port.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform::ioports {

namespace {

constexpr std::size_t max_small_file = 1 << 20; // /proc/ioports is a few KiB

std::string read_small_file(const std::string& path, bool& ok)
{
    ok = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return {};
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > max_small_file) break;
    }
    ::close(fd);
    return text;
}

std::string hex_range(std::uint32_t first, std::uint32_t last)
{
    char text[64];
    std::snprintf(text, sizeof text, "0x%X-0x%X (%u-%u)", first, last, first, last);
    return text;
}

std::string hex_port(std::uint32_t port)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", port);
    return text;
}

// "[none] integrity confidentiality" names the active mode in brackets.
std::string_view active_lockdown(std::string_view lockdown)
{
    const auto open = lockdown.find('[');
    const auto close = lockdown.find(']', open);
    if (open == std::string_view::npos || close == std::string_view::npos) return {};
    const auto mode = lockdown.substr(open + 1, close - open - 1);
    return mode == "none" ? std::string_view{} : mode;
}

} // namespace

std::string describe_open_failure(std::string_view path, int err, bool root, std::string_view lockdown)
{
    std::string text = "cannot open " + std::string(path) + ": " + std::strerror(err);
    const std::string_view mode = active_lockdown(lockdown);
    if (err == EACCES || err == EPERM) {
        if (!mode.empty())
            text += "; the kernel is in lockdown mode (" + std::string(mode) + "), which refuses raw I/O ports even to root";
        else if (!root)
            text += "; the real I/O ports need root (or the CAP_SYS_RAWIO capability); vx420dg-sim needs neither";
        else
            text += "; the process lacks the CAP_SYS_RAWIO capability";
    } else if (err == ENOENT) {
        text += "; this kernel offers no port device (CONFIG_DEVPORT)";
    }
    return text;
}

std::unique_ptr<DevPortBus> DevPortBus::open(const DevPortPaths& paths, std::string& error)
{
    const int fd = ::open(paths.port.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        bool readable = false;
        const std::string lockdown = read_small_file(paths.lockdown, readable);
        error = describe_open_failure(paths.port, err, ::geteuid() == 0, lockdown);
        return nullptr;
    }
    return std::unique_ptr<DevPortBus>(new DevPortBus(fd, paths));
}

DevPortBus::DevPortBus(int fd, DevPortPaths paths) : fd_(fd), paths_(std::move(paths)) {}

DevPortBus::~DevPortBus() { ::close(fd_); }

bool DevPortBus::allowed(std::uint16_t port)
{
    const auto block = static_cast<std::uint16_t>(port & 0xFFF0);
    if (!block_) {
        // The first access names the board's block; it is checked against the drivers' claims
        // once, before anything reaches the port.
        block_ = block;
        bool readable = false;
        const std::string text = read_small_file(paths_.ioports, readable);
        claims_unknown_ = !readable;
        refused_claim_ = claim_over(parse_ioports(text), block, block + 15u);
    }
    if (block != *block_) {
        if (outside_++ == 0) first_outside_ = port;
        return false;
    }
    return !refused_claim_;
}

std::uint8_t DevPortBus::in(std::uint16_t port)
{
    std::lock_guard lock(mutex_);
    if (!allowed(port)) return 0xFF;
    std::uint8_t value = 0xFF;
    ssize_t n;
    do n = ::pread(fd_, &value, 1, port);
    while (n < 0 && errno == EINTR);
    if (n != 1) {
        if (n < 0 && io_error_ == 0) {
            io_error_ = errno;
            io_error_port_ = port;
        }
        value = 0xFF;
    }
    return value;
}

void DevPortBus::out(std::uint16_t port, std::uint8_t value)
{
    std::lock_guard lock(mutex_);
    if (!allowed(port)) return;
    ssize_t n;
    do n = ::pwrite(fd_, &value, 1, port);
    while (n < 0 && errno == EINTR);
    if (n < 0 && io_error_ == 0) {
        io_error_ = errno;
        io_error_port_ = port;
    }
}

std::optional<std::uint16_t> DevPortBus::block() const
{
    std::lock_guard lock(mutex_);
    return block_;
}

std::string DevPortBus::report() const
{
    std::lock_guard lock(mutex_);
    std::string text;
    if (block_ && refused_claim_) {
        text += "vx420dg: refused the I/O block " + hex_range(*block_, *block_ + 15u) + ": " + paths_.ioports +
                " shows " + hex_range(refused_claim_->first, refused_claim_->last) + " claimed by \"" +
                refused_claim_->owner + "\"; its reads gave 0xFF and its writes were dropped\n";
    }
    if (block_ && claims_unknown_) {
        text += "vx420dg: could not read " + paths_.ioports + "; the I/O block " + hex_range(*block_, *block_ + 15u) +
                " was used without checking it against the kernel's drivers\n";
    }
    if (block_ && outside_ > 0) {
        text += "vx420dg: refused " + std::to_string(outside_) + " access" + (outside_ == 1 ? "" : "es") +
                " outside the board's block " + hex_range(*block_, *block_ + 15u) + " (the first at " +
                hex_port(first_outside_) + ")\n";
    }
    if (io_error_ != 0) {
        text += "vx420dg: an access to port " + hex_port(io_error_port_) + " through " + paths_.port +
                " failed: " + std::strerror(io_error_) + "\n";
    }
    return text;
}

} // namespace platform::ioports
