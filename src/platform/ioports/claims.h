// Which I/O port ranges the kernel's drivers have claimed, as /proc/ioports lists them, so the
// real-port backend never writes into another device's registers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ioports {

struct Claim {
    std::uint32_t first;
    std::uint32_t last;
    std::string owner;
    bool operator==(const Claim&) const = default;
};

// Every entry of /proc/ioports text, bus windows included, in the file's order.
std::vector<Claim> parse_ioports_entries(std::string_view text);

// The entries of /proc/ioports text ("  03c0-03df : vga+", nested by indentation). Lines that do
// not parse are skipped. Bus windows ("PCI Bus 0000:00") are address ranges a bridge forwards,
// not claims, and are left out.
std::vector<Claim> parse_ioports(std::string_view text);

// The first claim overlapping first..last, if any.
std::optional<Claim> claim_over(const std::vector<Claim>& claims, std::uint32_t first, std::uint32_t last);

// The whole of a small kernel file: nullopt with err set to the errno when it cannot be opened
// or read, and to EFBIG when it is longer than 1 MiB (never a part of it).
std::optional<std::string> read_small_file(const std::string& path, int& err);

} // namespace platform::ioports
