// One program per board: an exclusive flock on a lock file named after the board's base address,
// so a second program on this PC refuses the board at once and says which process holds it.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::ioports {

// Where lock files go, the first usable directory of the list winning (stand-ins in tests).
inline const std::vector<std::string> default_lock_dirs{"/run/lock", "/var/lock", "/tmp"};

// "vx420-768.lock": the block of base, in decimal.
std::string lock_file_name(std::uint16_t base);

enum class LockResult : std::uint8_t { taken, in_use, failed };

// Holds the lock while it lives; moving hands it on. The file stays behind (with the last
// holder's line emptied) so that every program finds the same inode to lock.
class BoardLock {
public:
    BoardLock() = default;
    BoardLock(BoardLock&& other) noexcept;
    BoardLock& operator=(BoardLock&& other) noexcept;
    BoardLock(const BoardLock&) = delete;
    BoardLock& operator=(const BoardLock&) = delete;
    ~BoardLock();

    // Locks the block of base in the first of dirs that exists and either already has the lock
    // file or lets it be created, and writes "PID program\n" into it. in_use: another process
    // holds it, *err "board at 768 is in use by PID 4242 (vx420dg)"; failed: no directory
    // would do, *err says why. Errors carry no program name in front.
    static LockResult take(std::uint16_t base, std::string_view program, const std::vector<std::string>& dirs,
                           BoardLock& lock, std::string* err);

    bool held() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    void release();

private:
    int fd_ = -1;
    std::string path_;
};

// The guard vx420dg installs: the lock of the block it accepted, taken when the address is.
class LockingBoardGuard final : public BoardGuard {
public:
    LockingBoardGuard(std::string program, std::vector<std::string> dirs)
            : program_(std::move(program)), dirs_(std::move(dirs))
    {}
    bool claim(std::uint16_t base, std::string* err) override
    {
        return BoardLock::take(base, program_, dirs_, lock_, err) == LockResult::taken;
    }

private:
    std::string program_;
    std::vector<std::string> dirs_;
    BoardLock lock_;
};

// The holder a lock file's text names, as the in-use message says it: "PID 4242 (vx420dg)", or
// "another program" when the text is not a PID and a name. The text is trusted with nothing.
std::string describe_holder(std::string_view text);

} // namespace platform::ioports
