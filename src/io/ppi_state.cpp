// The 8255's mode word in mode 0 and the state file's one line: "mode=0x9b latch=0x00,0x00,0x00".
#include "io/ppi_state.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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

PpiState load_state(const std::string& path)
{
    PpiState state;
    std::FILE* f = std::fopen(path.c_str(), "re");
    if (!f) return state;
    char line[128] = {};
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    unsigned mode = 0, a = 0, b = 0, c = 0;
    char end = 0;
    if (!got || std::sscanf(line, "mode=0x%2x latch=0x%2x,0x%2x,0x%2x%c", &mode, &a, &b, &c, &end) != 5 || end != '\n')
        return state;
    if ((mode & 0xE4) != 0x80) return state; // only the mode-0 words this program writes
    return PpiState{static_cast<std::uint8_t>(mode),
                    {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(c)}};
}

bool save_state(const std::string& path, const PpiState& state, std::string* err)
{
    // A name of its own, made new, renamed over path itself: the lock's folder may be shared by
    // every user, so a link someone else put at path is replaced, never followed (which is why
    // this is not write_file_atomically, which keeps a link and writes the file it names).
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        *err = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    ::fchmod(fd, 0644);
    char text[64];
    const int n = std::snprintf(text, sizeof text, "mode=0x%02x latch=0x%02x,0x%02x,0x%02x\n", state.mode,
                                state.latch[0], state.latch[1], state.latch[2]);
    const bool written = ::write(fd, text, static_cast<std::size_t>(n)) == n;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        *err = "cannot write " + path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace io
