// Files on disk for the program's read-only data: a name is looked up in the current directory,
// then beside the executable, then in ../share/vx420dg/ from there, where an install puts it.
#pragma once

#include "platform/platform.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::host {

class DiskFileSystem : public FileSystem {
public:
    // executable_path: argv[0] or any path of the executable; where it has no directory part,
    // /proc/self/exe says where the executable lies.
    explicit DiskFileSystem(std::string_view executable_path);
    std::unique_ptr<File> open_read(std::string_view name) override;

    // The directories searched after the current one, in order.
    const std::vector<std::string>& data_directories() const { return directories_; }

private:
    std::vector<std::string> directories_;
};

} // namespace platform::host
