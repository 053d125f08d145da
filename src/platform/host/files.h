// Files on disk for the program's read-only data: a name is looked up in the current directory,
// then beside the executable, then in ../share/vx420dg/ from there, where an install puts it (or
// wherever the install's data folder lies from its bin or sbin).
// A program running with root's rights takes a file from the current directory only when root
// owns it and no one else may write it: any user may have put one where root starts a program.
#pragma once

#include "platform/platform.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::host {

// The process runs as root (real user id 0) or with rights its user lacks (set-user-ID,
// set-group-ID or file capabilities: the kernel's AT_SECURE).
bool running_elevated();

// Where the executable lies, links resolved: /proc/self/exe; argv0 when that cannot be read.
std::string executable_path(std::string_view argv0);

class DiskFileSystem : public FileSystem {
public:
    // executable_path: any path of the executable (a main passes executable_path(argv[0])); where
    // it has no directory part, /proc/self/exe says where the executable lies. elevated: the
    // current directory's files must be root's and writable by no one else.
    explicit DiskFileSystem(std::string_view executable_path, bool elevated = running_elevated());
    std::unique_ptr<File> open_read(std::string_view name) override;
    // Place 0 is the current directory, then each of data_directories() in turn.
    std::unique_ptr<File> open_read_from(std::string_view name, std::size_t* place) override;

    // The directories searched after the current one, in order.
    const std::vector<std::string>& data_directories() const { return directories_; }
    // Files of the current directory passed over for an elevated program, each once: whole
    // lines without the program's name, for stderr once the terminal is given back.
    const std::vector<std::string>& notes() const { return notes_; }

private:
    std::vector<std::string> directories_;
    bool elevated_;
    std::vector<std::string> notes_;
};

} // namespace platform::host
