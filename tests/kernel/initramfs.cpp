// The newc cpio writer and the gathering of an executable's libraries for a test boot.
#include "kernel/initramfs.h"

#include "support/command.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace testing_support {
namespace {

bool read_whole(const std::filesystem::path& path, std::string* contents, std::string* err)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *err = "cannot read " + path.string();
        return false;
    }
    contents->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        *err = "cannot read " + path.string();
        return false;
    }
    return true;
}

bool has(const Initramfs& image, const std::string& path)
{
    return std::any_of(image.entries.begin(), image.entries.end(),
                       [&](const InitramfsEntry& e) { return e.path == path; });
}

std::string without_leading_slash(const std::string& path)
{
    std::size_t i = 0;
    while (i < path.size() && path[i] == '/') ++i;
    return path.substr(i);
}

// One newc header: the magic, then thirteen fields of eight hex digits.
void put_header(std::string& out, unsigned ino, unsigned mode, std::size_t size, std::size_t name_size)
{
    char field[16];
    out += "070701";
    const unsigned long values[13] = {
        ino, mode, 0, 0, 1, 0, static_cast<unsigned long>(size), 0, 0, 0, 0, static_cast<unsigned long>(name_size), 0};
    for (unsigned long v : values) {
        std::snprintf(field, sizeof field, "%08lX", v);
        out += field;
    }
}

void pad4(std::string& out) { out.append((4 - out.size() % 4) % 4, '\0'); }

} // namespace

void add_folder(Initramfs& image, const std::string& path)
{
    const std::string p = without_leading_slash(path);
    if (p.empty() || has(image, p)) return;
    const std::size_t slash = p.rfind('/');
    if (slash != std::string::npos) add_folder(image, p.substr(0, slash));
    image.entries.push_back({p, S_IFDIR | 0755, {}});
}

void add_file(Initramfs& image, const std::string& path, std::string contents, unsigned permissions)
{
    const std::string p = without_leading_slash(path);
    if (has(image, p)) return;
    const std::size_t slash = p.rfind('/');
    if (slash != std::string::npos) add_folder(image, p.substr(0, slash));
    image.entries.push_back({p, S_IFREG | permissions, std::move(contents)});
}

void add_symlink(Initramfs& image, const std::string& path, const std::string& target)
{
    const std::string p = without_leading_slash(path);
    if (has(image, p)) return;
    const std::size_t slash = p.rfind('/');
    if (slash != std::string::npos) add_folder(image, p.substr(0, slash));
    image.entries.push_back({p, S_IFLNK | 0777, target});
}

bool add_executable(Initramfs& image, const std::filesystem::path& from, const std::string& path, std::string* err)
{
    std::string bytes;
    if (!read_whole(from, &bytes, err)) return false;
    add_file(image, path, std::move(bytes), 0755);
    const CommandResult ldd = run_command("ldd " + shell_quoted(from.string()) + " 2>&1");
    if (ldd.status != 0) {
        *err = "ldd " + from.string() + " failed: " + ldd.output;
        return false;
    }
    // Each line names a library as "name => /path (addr)" or the loader as "/path (addr)".
    std::istringstream lines(ldd.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::size_t start = line.find("=> ");
        start = start == std::string::npos ? line.find_first_not_of(" \t") : start + 3;
        if (start == std::string::npos || line[start] != '/') continue;
        const std::string library = line.substr(start, line.find(' ', start) - start);
        if (has(image, without_leading_slash(library))) continue;
        std::string contents;
        if (!read_whole(library, &contents, err)) return false; // through any link: the file itself
        add_file(image, library, std::move(contents), 0755);
    }
    return true;
}

bool write_initramfs(const Initramfs& image, const std::filesystem::path& to, std::string* err)
{
    std::string out;
    unsigned ino = 1;
    for (const InitramfsEntry& e : image.entries) {
        put_header(out, ino++, e.mode, e.contents.size(), e.path.size() + 1);
        out += e.path;
        out += '\0';
        pad4(out);
        out += e.contents;
        pad4(out);
    }
    const std::string trailer = "TRAILER!!!";
    put_header(out, 0, 0, 0, trailer.size() + 1);
    out += trailer;
    out += '\0';
    pad4(out);
    std::ofstream file(to, std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    file.close();
    if (!file) {
        *err = "cannot write " + to.string();
        return false;
    }
    return true;
}

} // namespace testing_support
