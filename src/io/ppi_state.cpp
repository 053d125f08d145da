// The 8255's mode word in mode 0 and the state file's one line: "mode=0x9b latch=0x00,0x00,0x00",
// or "pending" while a command writes the board.
#include "io/ppi_state.h"

#include "platform/ioports/board_lock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace io {

namespace {

// Mode word bits that make each direction group an input: A, B, C low, C high.
constexpr std::array<std::uint8_t, 4> input_bits{0x10, 0x02, 0x01, 0x08};

} // namespace

Directions directions_of(std::uint8_t mode)
{
    Directions d{};
    for (std::size_t g = 0; g < 4; ++g) d[g] = (mode & input_bits[g]) ? Direction::in : Direction::out;
    return d;
}

std::uint8_t mode_word(const Directions& dirs)
{
    std::uint8_t mode = 0x80;
    for (std::size_t g = 0; g < 4; ++g)
        if (dirs[g] != Direction::out) mode = static_cast<std::uint8_t>(mode | input_bits[g]);
    return mode;
}

std::uint8_t output_mask(std::uint8_t mode, int port)
{
    switch (port) {
    case 0: return (mode & 0x10) ? 0x00 : 0xFF;
    case 1: return (mode & 0x02) ? 0x00 : 0xFF;
    default: return static_cast<std::uint8_t>(((mode & 0x08) ? 0x00 : 0xF0) | ((mode & 0x01) ? 0x00 : 0x0F));
    }
}

std::string describe_mode(std::uint8_t mode)
{
    const auto way = [](bool in) { return in ? "in" : "out"; };
    char text[80];
    const bool c_low = mode & 0x01, c_high = mode & 0x08;
    if (c_low == c_high)
        std::snprintf(text, sizeof text, "mode 0x%02x: A %s, B %s, C %s", mode, way(mode & 0x10), way(mode & 0x02),
                      way(c_low));
    else
        std::snprintf(text, sizeof text, "mode 0x%02x: A %s, B %s, C low %s, C high %s", mode, way(mode & 0x10),
                      way(mode & 0x02), way(c_low), way(c_high));
    return text;
}

std::string state_path_for(const std::string& lock_path)
{
    const std::string suffix = ".lock";
    if (lock_path.size() > suffix.size() && lock_path.ends_with(suffix))
        return lock_path.substr(0, lock_path.size() - suffix.size()) + ".state";
    return lock_path + ".state";
}

namespace {

// A state line is 31 bytes; anything much longer is not one.
constexpr std::size_t max_state_size = 64;
constexpr std::string_view pending_text = "pending\n";

// The text of a state file that may be trusted, or nullopt with why in *why (empty: there is none).
std::optional<std::string> read_trusted(const StateFile& file, std::string* why)
{
    const int fd =
        ::openat(file.folder_fd, file.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        *why = errno == ELOOP ? "a symbolic link" : std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    std::string text;
    if (::fstat(fd, &st) != 0) *why = std::strerror(errno);
    else if (!platform::ioports::own_file(st, why)) {
    } else if (static_cast<std::size_t>(st.st_size) > max_state_size)
        *why = "longer than a state (" + std::to_string(st.st_size) + " bytes)";
    else {
        char buffer[max_state_size + 1];
        ssize_t n;
        do n = ::read(fd, buffer, sizeof buffer);
        while (n < 0 && errno == EINTR);
        if (n < 0) *why = std::strerror(errno);
        else text.assign(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!why->empty()) return std::nullopt;
    return text;
}

std::optional<PpiState> parse_state(const std::string& text)
{
    unsigned mode = 0, a = 0, b = 0, c = 0;
    char end = 0;
    if (std::sscanf(text.c_str(), "mode=0x%2x latch=0x%2x,0x%2x,0x%2x%c", &mode, &a, &b, &c, &end) != 5 ||
        end != '\n' || text.find('\n') != text.size() - 1)
        return std::nullopt;
    if ((mode & 0xE4) != 0x80) return std::nullopt; // only the mode-0 words this program writes
    return PpiState{static_cast<std::uint8_t>(mode),
                    {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(c)},
                    true};
}

// The text under a name of its own in the folder, synced, renamed over the file and the folder
// synced: the file holds the old text or all of the new. Written through the folder's descriptor,
// so it lands in the folder that was judged and never through a link.
bool replace_file(const StateFile& file, std::string_view text, std::string* err)
{
    const auto fail = [&](int e) {
        *err = "cannot write " + file.path() + ": " + std::strerror(e);
        return false;
    };
    const std::string temporary = file.name + "." + std::to_string(::getpid()) + ".new";
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
    int fd = ::openat(file.folder_fd, temporary.c_str(), flags, 0644);
    if (fd < 0 && errno == EEXIST) {
        // Left by a process of the same number that was killed: the folder is ours alone.
        ::unlinkat(file.folder_fd, temporary.c_str(), 0);
        fd = ::openat(file.folder_fd, temporary.c_str(), flags, 0644);
    }
    if (fd < 0) return fail(errno);
    int e = 0;
    if (::fchmod(fd, 0644) != 0) e = errno;
    if (e == 0) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) e = errno;
        else if (static_cast<std::size_t>(n) != text.size()) e = ENOSPC;
    }
    if (e == 0 && ::fsync(fd) != 0) e = errno;
    if (::close(fd) != 0 && e == 0) e = errno;
    if (e == 0 && ::renameat(file.folder_fd, temporary.c_str(), file.folder_fd, file.name.c_str()) != 0) e = errno;
    if (e != 0) {
        ::unlinkat(file.folder_fd, temporary.c_str(), 0);
        return fail(e);
    }
    if (::fsync(file.folder_fd) != 0) return fail(errno);
    return true;
}

} // namespace

LoadedState load_state(const StateFile& file)
{
    LoadedState loaded;
    std::string why;
    const std::optional<std::string> text = read_trusted(file, &why);
    if (!text && why.empty()) return loaded; // none yet: the board as it powers up
    if (text && *text == pending_text) why = "left pending by a program that ended while it wrote the board";
    else if (text) {
        if (const std::optional<PpiState> state = parse_state(*text)) {
            loaded.state = *state;
            return loaded;
        }
        why = "not a state this program writes";
    }
    loaded.state.known = false;
    loaded.problem = "state file " + file.path() + " ignored (" + why +
                     "): the ports are taken as inputs and the next set writes the whole mode word";
    return loaded;
}

bool mark_state_pending(const StateFile& file, std::string* err) { return replace_file(file, pending_text, err); }

bool save_state(const StateFile& file, const PpiState& state, std::string* err)
{
    char text[64];
    const int n = std::snprintf(text, sizeof text, "mode=0x%02x latch=0x%02x,0x%02x,0x%02x\n", state.mode,
                                state.latch[0], state.latch[1], state.latch[2]);
    return replace_file(file, std::string_view(text, static_cast<std::size_t>(n)), err);
}

} // namespace io
