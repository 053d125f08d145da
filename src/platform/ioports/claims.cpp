// Reads the kernel's list of claimed I/O port ranges; the text is trusted with nothing.
#include "platform/ioports/claims.h"

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace platform::ioports {

namespace {

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Hexadecimal digits only, at most 8 of them.
std::optional<std::uint32_t> hex(std::string_view s)
{
    if (s.empty() || s.size() > 8) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : s) {
        unsigned d;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else return std::nullopt;
        v = v << 4 | d;
    }
    return v;
}

std::optional<Claim> parse_line(std::string_view line)
{
    line = trim(line);
    const auto colon = line.find(" : ");
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view range = line.substr(0, colon);
    const auto dash = range.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto first = hex(range.substr(0, dash));
    const auto last = hex(range.substr(dash + 1));
    if (!first || !last || *last < *first) return std::nullopt;
    return Claim{*first, *last, std::string(trim(line.substr(colon + 3)))};
}

} // namespace

std::vector<Claim> parse_ioports_entries(std::string_view text)
{
    std::vector<Claim> entries;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (auto entry = parse_line(line)) entries.push_back(std::move(*entry));
    }
    return entries;
}

std::vector<Claim> parse_ioports(std::string_view text)
{
    std::vector<Claim> claims;
    for (Claim& entry : parse_ioports_entries(text))
        if (entry.owner.rfind("PCI Bus", 0) != 0) claims.push_back(std::move(entry));
    return claims;
}

std::optional<Claim> claim_over(const std::vector<Claim>& claims, std::uint32_t first, std::uint32_t last)
{
    for (const Claim& c : claims)
        if (c.first <= last && first <= c.last) return c;
    return std::nullopt;
}

std::optional<std::string> read_small_file(const std::string& path, int& err)
{
    constexpr std::size_t max_small_file = 1 << 20; // /proc/ioports is a few KiB
    err = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        err = errno;
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        // Only the whole file tells what is claimed: a part of it would pass for all of it.
        if (text.size() > max_small_file) {
            err = EFBIG;
            break;
        }
    }
    ::close(fd);
    if (err != 0) return std::nullopt;
    return text;
}

} // namespace platform::ioports
