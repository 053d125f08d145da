// Temporary folders, copies of the source tree and the build's lists of executables.
#include "support/source_tree.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>

namespace fs = std::filesystem;

namespace testing_support {

TempDir::TempDir(const std::string& prefix)
{
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // Without one a test would write where it runs: it fails here, saying why.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("no temporary folder " + pattern + ": " + std::strerror(errno));
    path = pattern;
}

TempDir::~TempDir()
{
    if (path.empty()) return;
    std::error_code ignored;
    // A test may have made parts of its folder read-only; the owner may always open them again.
    for (auto it = fs::recursive_directory_iterator(path, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored))
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path, ignored);
}

bool copy_source_tree(const fs::path& from, const fs::path& to, std::string* err)
{
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(from, ec)) {
        const fs::path name = entry.path().filename();
        if (name == ".git" || fs::exists(entry.path() / "CMakeCache.txt")) continue;
        fs::copy(entry.path(), to / name, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        if (ec) {
            *err = entry.path().string() + ": " + ec.message();
            return false;
        }
    }
    if (ec) *err = from.string() + ": " + ec.message();
    return !ec;
}

namespace {

std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

} // namespace

std::vector<std::string> installed_programs() { return words(VX420_PROGRAMS); }
std::vector<std::string> man_pages() { return words(VX420_MAN_PAGES); }

std::string install_folder(const std::string& program)
{
    const std::vector<std::string> root_only = words(VX420_ROOT_PROGRAMS);
    return std::find(root_only.begin(), root_only.end(), program) != root_only.end() ? "sbin" : "bin";
}

} // namespace testing_support
