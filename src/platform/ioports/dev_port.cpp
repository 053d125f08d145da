// Byte reads and writes at I/O port addresses as pread/pwrite at that offset of /dev/port,
// guarded so that only the board's block is ever reached.
#include "platform/ioports/dev_port.h"

#include "platform/host/messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform::ioports {

namespace {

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

std::optional<bool> effective_rawio(std::string_view status)
{
    constexpr unsigned cap_sys_rawio = 17;
    const auto at = status.find("CapEff:");
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view hex = status.substr(at + 7);
    while (!hex.empty() && (hex.front() == ' ' || hex.front() == '\t')) hex.remove_prefix(1);
    std::uint64_t caps = 0;
    std::size_t digits = 0;
    for (; digits < hex.size() && digits < 16; ++digits) {
        const char c = hex[digits];
        unsigned d;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else break;
        caps = caps << 4 | d;
    }
    if (digits == 0) return std::nullopt;
    return (caps >> cap_sys_rawio & 1) != 0;
}

std::string describe_open_failure(std::string_view path, const OpenFailure& facts)
{
    std::string text = "cannot open " + std::string(path) + ": " + std::strerror(facts.err);
    const std::string_view mode = facts.lockdown ? active_lockdown(*facts.lockdown) : std::string_view{};
    if (facts.err == EACCES) {
        // The file's own permissions: the device is root's (mode 0640 or 0600).
        text += facts.root
                    ? "; its permissions refuse even root (check them)"
                    : "; the real I/O ports need root (or the CAP_SYS_RAWIO capability); vx420dg-sim needs neither";
    } else if (facts.err == EPERM) {
        if (!mode.empty())
            text += "; the kernel is in lockdown mode (" + std::string(mode) +
                    "), which refuses raw I/O ports even to root";
        else if (facts.has_rawio == false)
            text += facts.root
                        ? "; the process lacks the CAP_SYS_RAWIO capability"
                        : "; the real I/O ports need root (or the CAP_SYS_RAWIO capability); vx420dg-sim needs neither";
        else if (!facts.lockdown)
            text += "; the process has CAP_SYS_RAWIO, so kernel lockdown is the likely cause, but it cannot be "
                    "checked: securityfs is not mounted (mount -t securityfs securityfs /sys/kernel/security)";
        else if (facts.has_rawio == true)
            text += "; the process has CAP_SYS_RAWIO and the kernel is not in lockdown: a security module "
                    "(SELinux, AppArmor, seccomp) may forbid it";
        else text += "; the capabilities of the process cannot be read, and the kernel is not in lockdown";
    } else if (facts.err == ENOENT) {
        if (facts.kernel_has_port == true)
            text += "; the kernel offers the port device but this system's /dev has no node for it (in a "
                    "container, pass /dev/port in; elsewhere mknod /dev/port c 1 4)";
        else if (facts.kernel_has_port == false) text += "; this kernel offers no port device (CONFIG_DEVPORT)";
    }
    return text;
}

std::unique_ptr<DevPortBus> DevPortBus::open(const DevPortPaths& paths, const ClaimsGuard& guard, std::string* err)
{
    const int fd = ::open(paths.port.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        OpenFailure facts;
        facts.err = errno;
        facts.root = ::geteuid() == 0;
        int read_errno = 0; // a fact that cannot be read stays unknown
        facts.lockdown = read_small_file(paths.lockdown, read_errno);
        if (const auto status = read_small_file(paths.status, read_errno)) facts.has_rawio = effective_rawio(*status);
        struct stat st {};
        if (::stat(paths.kernel_port.c_str(), &st) == 0) facts.kernel_has_port = true;
        else if (errno == ENOENT) facts.kernel_has_port = false;
        *err = describe_open_failure(paths.port, facts);
        return nullptr;
    }
    return std::unique_ptr<DevPortBus>(new DevPortBus(fd, paths, guard));
}

DevPortBus::DevPortBus(int fd, DevPortPaths paths, ClaimsGuard guard)
        : fd_(fd), paths_(std::move(paths)), guard_(std::move(guard))
{}

DevPortBus::~DevPortBus() { ::close(fd_); }

void DevPortBus::choose_block(std::uint16_t block)
{
    block_ = block;
    refused_unknown_ = !guard_.proceed;
    refused_claim_ = claim_over(guard_.claims, block, block + 15u);
    if (!refused_claim_ && !refused_unknown_) usable_block_ = block;
}

bool DevPortBus::allowed(std::uint16_t port)
{
    const auto block = static_cast<std::uint16_t>(port & 0xFFF0);
    // The first access names the board's block; it is checked against the drivers' claims once,
    // before anything reaches the port.
    if (!block_) choose_block(block);
    if (block != *block_) {
        if (outside_++ == 0) first_outside_ = port;
        return false;
    }
    return !refused_claim_ && !refused_unknown_;
}

std::string DevPortBus::refusal(std::uint16_t first)
{
    const auto block = static_cast<std::uint16_t>(first & 0xFFF0);
    std::string why;
    if (!guard_.proceed) why = "The kernel drivers' claims on these ports are unknown";
    else if (const auto claim = claim_over(guard_.claims, block, block + 15u))
        why = "The driver \"" + claim->owner + "\" claims these ports";
    if (!why.empty()) {
        // The program asks for its board's block before it touches it, and a refused one it
        // never touches: the block is the board's all the same, so that the end names it.
        std::lock_guard lock(mutex_);
        if (!block_) choose_block(block);
    }
    return why;
}

bool DevPortBus::last_access_refused() const
{
    std::lock_guard lock(mutex_);
    return last_refused_;
}

int DevPortBus::io_error() const
{
    std::lock_guard lock(mutex_);
    return io_error_;
}

std::uint8_t DevPortBus::in(std::uint16_t port)
{
    std::lock_guard lock(mutex_);
    last_refused_ = !allowed(port);
    if (last_refused_) return 0xFF;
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
    last_refused_ = !allowed(port);
    if (last_refused_) return;
    ssize_t n;
    do n = ::pwrite(fd_, &value, 1, port);
    while (n < 0 && errno == EINTR);
    if (n < 0 && io_error_ == 0) {
        io_error_ = errno;
        io_error_port_ = port;
    }
}

void DevPortBus::out_now(std::uint16_t port, std::uint8_t value) noexcept
{
    if (usable_block_.load() != (port & 0xFFF0)) return;
    ssize_t n;
    do n = ::pwrite(fd_, &value, 1, port);
    while (n < 0 && errno == EINTR);
}

std::optional<std::uint16_t> DevPortBus::block() const
{
    std::lock_guard lock(mutex_);
    return block_;
}

std::string DevPortBus::report() const
{
    std::lock_guard lock(mutex_);
    const std::string prefix = std::string(host::program_name()) + ": ";
    std::string text;
    if (block_ && refused_claim_) {
        text += prefix + "refused the I/O block " + port_range_text(*block_, *block_ + 15u) + ": " + paths_.ioports +
                " shows " + port_range_text(refused_claim_->first, refused_claim_->last) + " claimed by \"" +
                refused_claim_->owner + "\"; its reads gave 0xFF and its writes were dropped\n";
    }
    if (block_ && refused_unknown_) {
        text += prefix + "refused the I/O block " + port_range_text(*block_, *block_ + 15u) +
                ": the kernel drivers' claims are unknown (" + guard_.unknown_reason +
                "); its reads gave 0xFF and its writes were dropped\n";
    } else if (block_ && !guard_.known) {
        text += prefix + "the I/O block " + port_range_text(*block_, *block_ + 15u) +
                " was used without checking it against the kernel's drivers (--assume-unclaimed)\n";
    }
    if (block_ && outside_ > 0) {
        text += prefix + "refused " + std::to_string(outside_) + " access" + (outside_ == 1 ? "" : "es") +
                " outside the board's block " + port_range_text(*block_, *block_ + 15u) + " (the first at " +
                hex_port(first_outside_) + ")\n";
    }
    if (io_error_ != 0) {
        text += prefix + "the I/O ports cannot be reached: an access to port " + hex_port(io_error_port_) +
                " through " + paths_.port + " failed: " + std::strerror(io_error_) + "\n";
    }
    return text;
}

} // namespace platform::ioports
