// One program per board: an exclusive flock on a lock file named after the board's base address,
// so a second program on this PC refuses the board at once and says which process holds it. The
// lock file, and the state vx420-io keeps beside it, live in a folder only root may write: these
// programs run as root on shared PCs, and a file another user could have put there is never used.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>

namespace platform::ioports {

// The folder of the lock and state files on a real PC (the Debian package makes it at boot; the
// programs make it when it is missing). Tests use one of their own, judged by the same rules.
inline const std::string default_lock_dir = "/run/vx420";

// "vx420-768.lock": the block of base, in decimal.
std::string lock_file_name(std::uint16_t base);

// Whether a file found in the lock folder may be used: a regular file, owned by the effective
// user, with one name (no hard link to a file elsewhere), that no one else may write. False with
// *why: "a FIFO, not a regular file", "owned by user 65534", "a hard link (link count 2)", "writable
// by others (mode 0666)".
bool own_file(const struct stat& st, std::string* why);

// The lock folder, open: every file in it is reached through this descriptor, so the folder
// judged is the folder used, whatever is renamed meanwhile.
class LockFolder {
public:
    LockFolder() = default;
    LockFolder(LockFolder&& other) noexcept;
    LockFolder& operator=(LockFolder&& other) noexcept;
    LockFolder(const LockFolder&) = delete;
    LockFolder& operator=(const LockFolder&) = delete;
    ~LockFolder();

    // Opens path, making its last part (mode 0755) when missing, without following a link at
    // any of its parts, and keeps it only when it is a directory owned by the effective user or
    // root that no one else may write. False with *err: "/run/vx420: owned by user 1000, not by
    // root", "/run/vx420: writable by others (mode 1777)", "/run/vx420: a symbolic link, which a
    // lock folder is never reached through", ...
    static bool open(const std::string& path, LockFolder& folder, std::string* err);

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    void close();

private:
    int fd_ = -1;
    std::string path_;
};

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

    // Locks the block of base in the lock folder dir (LockFolder::open) and writes "PID
    // program\n" into its lock file. in_use: another process holds it, *err "board at 768 is in
    // use by PID 4242 (vx420dg)"; failed: the folder or the file there will not do, *err says
    // why. Errors carry no program name in front. between_open_and_lock runs after each open of
    // the file and before its flock (tests replace the file there).
    static LockResult take(std::uint16_t base, std::string_view program, const std::string& dir, BoardLock& lock,
                           std::string* err, const std::function<void()>& between_open_and_lock = {});

    bool held() const { return fd_ >= 0; }
    const std::string& path() const { return path_; } // the lock file's, folder included
    const LockFolder& folder() const { return folder_; }
    void release();

private:
    LockFolder folder_;
    int fd_ = -1;
    std::string path_;
};

// The guard vx420dg installs: the lock of the block it accepted, taken when the address is.
class LockingBoardGuard final : public BoardGuard {
public:
    LockingBoardGuard(std::string program, std::string dir) : program_(std::move(program)), dir_(std::move(dir)) {}
    BoardClaim claim(std::uint16_t base, std::string* err) override
    {
        switch (BoardLock::take(base, program_, dir_, lock_, err)) {
        case LockResult::taken: return BoardClaim::claimed;
        case LockResult::in_use: return BoardClaim::in_use;
        case LockResult::failed: break;
        }
        failure_ = *err;
        return BoardClaim::failed;
    }
    // Why the lock could not be taken at all (not: another program holds it), for the program
    // to say in full once the screen is gone; empty when it could.
    const std::string& failure() const { return failure_; }

private:
    std::string program_;
    std::string dir_;
    BoardLock lock_;
    std::string failure_;
};

// The holder a lock file's text names, as the in-use message says it: "PID 4242 (vx420dg)", or
// "another program" when the text is not a PID and a name. The text is trusted with nothing.
std::string describe_holder(std::string_view text);

} // namespace platform::ioports
