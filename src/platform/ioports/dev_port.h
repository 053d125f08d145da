// Real I/O ports through /dev/port, for the board's 16 addresses only: the block of the first
// access is the board's; every other address, and a block a kernel driver has claimed, is refused.
#pragma once

#include "platform/host/trace.h"
#include "platform/ioports/board_lock.h"
#include "platform/ioports/claims.h"
#include "platform/ioports/guard.h"
#include "platform/platform.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ioports {

struct DevPortPaths {
    std::string port = "/dev/port";
    std::string ioports = "/proc/ioports";
    std::string lockdown = "/sys/kernel/security/lockdown"; // on securityfs, which may not be mounted
    std::string status = "/proc/self/status";               // the process's capabilities
    std::string kernel_port = "/sys/class/mem/port";        // there when the kernel has the device
    std::string lock_dir = default_lock_dir;                // the folder of the board's lock file
};

// What is known about a failed open of the port device; nullopt where it could not be found out.
struct OpenFailure {
    int err = 0;                         // the open's errno
    bool root = false;                   // the process runs as root
    std::optional<std::string> lockdown; // the lockdown file's text
    std::optional<bool> has_rawio;       // CAP_SYS_RAWIO in the effective set
    std::optional<bool> kernel_has_port; // the kernel offers the device at all
};

// Why opening the port device failed, as one line for the user without the program's name in
// front.
std::string describe_open_failure(std::string_view path, const OpenFailure& facts);

// Whether the "CapEff:" line of /proc/self/status text has CAP_SYS_RAWIO; nullopt without one.
std::optional<bool> effective_rawio(std::string_view status);

// Refused accesses read 0xFF and are dropped, as on an empty bus; the trace in front marks them
// (AccessRefusals), and the program's board check asks which blocks will be refused (PortGuard).
// Attach it for the addresses the board may use (the PC keeps its own ports). Safe to ask for
// report() from another thread.
class DevPortBus final : public PortBus, public PortGuard, public host::AccessRefusals {
public:
    // Opens paths.port for reading and writing, once; null with *err set when that fails
    // (describe_open_failure: print it as "vx420dg: <err>" and exit with status 1). The guard
    // says which blocks drivers claim; one that does not let the program proceed refuses all.
    static std::unique_ptr<DevPortBus> open(const DevPortPaths& paths, const ClaimsGuard& guard, std::string* err);
    ~DevPortBus() override;
    DevPortBus(const DevPortBus&) = delete;
    DevPortBus& operator=(const DevPortBus&) = delete;

    std::uint8_t in(std::uint16_t port) override;
    void out(std::uint16_t port, std::uint8_t value) override;
    // A block a driver claims, or any block while the claims are unknown (not assumed away). A
    // refused block asked for before any access is the board's, as the first access's would be.
    std::string refusal(std::uint16_t first) override;
    bool last_access_refused() const override;

    // For a signal handler that must leave the board safe while the program is anywhere: the
    // write alone, async-signal-safe (no lock, nothing recorded), and only into a block the first
    // access chose and the guard allowed.
    void out_now(std::uint16_t port, std::uint8_t value) noexcept;

    // The board's block once the first access has chosen it.
    std::optional<std::uint16_t> block() const;
    // The errno of the first read or write of the device that failed (EIO: the ports cannot be
    // reached); 0 while none has.
    int io_error() const;
    // What was refused and why, whole lines that start "<program>: " (the running program's name,
    // platform::host::program_name) and end in a newline; empty when nothing was. Print it to
    // stderr after the program has given the terminal back.
    std::string report() const;

private:
    DevPortBus(int fd, DevPortPaths paths, ClaimsGuard guard);
    bool allowed(std::uint16_t port);       // with mutex_ held
    void choose_block(std::uint16_t block); // the board's block, judged once; with mutex_ held

    int fd_;
    DevPortPaths paths_;
    ClaimsGuard guard_;
    mutable std::mutex mutex_;
    std::optional<std::uint16_t> block_;
    std::atomic<int> usable_block_{-1};  // the block once chosen and allowed, for out_now
    std::optional<Claim> refused_claim_; // the claim that made the block refused
    bool refused_unknown_ = false;       // refused: the claims are unknown and were not assumed
    std::uint64_t outside_ = 0;          // accesses outside the block
    std::uint16_t first_outside_ = 0;
    bool last_refused_ = false;
    int io_error_ = 0; // errno of the first failed read or write
    std::uint16_t io_error_port_ = 0;
};

} // namespace platform::ioports
