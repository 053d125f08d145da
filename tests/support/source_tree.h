// The project on disk for tests that build, install or package it: temporary folders of their
// own, copies of the source tree, and the executables the build installs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// A fresh folder from mkdtemp (mode 0700, a name nobody can guess), removed with everything in
// it when the object goes. Throws std::runtime_error, saying why, when none can be made (a
// read-only /tmp): the test fails with that message.
struct TempDir {
    explicit TempDir(const std::string& prefix = "vx420-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::filesystem::path path;
};

// Copies the source tree at from into to (which must exist), leaving out build folders (any
// folder holding a CMakeCache.txt) and version control, so a test can build or package a
// tree of its own. Returns false and says why in *err when a file could not be copied.
bool copy_source_tree(const std::filesystem::path& from, const std::filesystem::path& to, std::string* err);

// The executables an install puts in bin or sbin, and their man pages ("vx420dg.8", ...), as
// the build lists them.
std::vector<std::string> installed_programs();
std::vector<std::string> man_pages();
// Where an install puts the program, under its prefix: "sbin" for a command only root can use,
// else "bin".
std::string install_folder(const std::string& program);

} // namespace testing_support
