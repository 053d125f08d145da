// An initramfs for a test boot: files gathered in memory and written as the kernel's "newc"
// cpio archive, so the test needs no archiver of the build machine's.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct InitramfsEntry {
    std::string path;     // inside the archive, without a leading slash ("bin/busybox")
    unsigned mode = 0;    // file type and permission bits, as st_mode has them
    std::string contents; // a file's bytes, or a symbolic link's target
};

struct Initramfs {
    std::vector<InitramfsEntry> entries;
};

// Adds a folder, each of its parents first (once each), mode 0755.
void add_folder(Initramfs& image, const std::string& path);
void add_file(Initramfs& image, const std::string& path, std::string contents, unsigned permissions);
void add_symlink(Initramfs& image, const std::string& path, const std::string& target);

// Adds the executable at from as path, and every shared library ldd names for it (and the
// dynamic loader) at the path ldd gives, so it runs in the guest as it does here. Returns
// false and says why in *err when ldd or a file could not be read.
bool add_executable(Initramfs& image, const std::filesystem::path& from, const std::string& path, std::string* err);

// Writes the archive whole to to. Returns false and says why in *err.
bool write_initramfs(const Initramfs& image, const std::filesystem::path& to, std::string* err);

} // namespace testing_support
