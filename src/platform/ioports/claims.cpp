// Reads the kernel's list of claimed I/O port ranges; the text is trusted with nothing.
#include "platform/ioports/claims.h"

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

std::vector<Claim> parse_ioports(std::string_view text)
{
    std::vector<Claim> claims;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        auto claim = parse_line(line);
        if (!claim || claim->owner.rfind("PCI Bus", 0) == 0) continue;
        claims.push_back(std::move(*claim));
    }
    return claims;
}

std::optional<Claim> claim_over(const std::vector<Claim>& claims, std::uint32_t first, std::uint32_t last)
{
    for (const Claim& c : claims)
        if (c.first <= last && first <= c.last) return c;
    return std::nullopt;
}

} // namespace platform::ioports
