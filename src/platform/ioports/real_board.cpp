// Opens the real board's ports, refusing before the first access a block that is not ours.
#include "platform/ioports/real_board.h"

#include "platform/ioports/claims.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace platform::ioports {

namespace {

std::string range_text(std::uint32_t first, std::uint32_t last)
{
    char text[64];
    std::snprintf(text, sizeof text, "0x%X-0x%X (%u-%u)", first, last, first, last);
    return text;
}

// Empty when the block may be used; else why not.
std::string check_block(const std::string& ioports, std::uint16_t base, bool assume_unclaimed)
{
    constexpr std::size_t max_text = 1 << 20;
    std::ifstream file(ioports, std::ios::binary);
    std::string text;
    if (file) {
        std::istreambuf_iterator<char> it(file), end;
        for (; it != end && text.size() < max_text; ++it) text.push_back(*it);
    }
    const std::vector<Claim> claims = parse_ioports(text);
    bool all_zero = true;
    for (const Claim& c : claims) all_zero = all_zero && c.first == 0 && c.last == 0;
    const std::uint32_t first = base & 0xFFF0u, last = first + 15u;
    if (!file || claims.empty() || all_zero) {
        if (assume_unclaimed) return {};
        return "cannot tell whether a driver claims the I/O block " + range_text(first, last) + ": " + ioports +
               (!file ? " cannot be read" : " shows no ranges") +
               " (reading the claims needs CAP_SYS_ADMIN); --assume-unclaimed uses the block anyway, at your risk";
    }
    if (const auto claim = claim_over(claims, first, last))
        return "the I/O block " + range_text(first, last) + " is claimed by \"" + claim->owner + "\" (" +
               range_text(claim->first, claim->last) + " in " + ioports + ")";
    return {};
}

} // namespace

RealBoardError open_real_board(const DevPortPaths& paths, const std::string& trace_path,
                               std::optional<std::uint16_t> base, bool assume_unclaimed, RealBoard& board,
                               std::string& error)
{
    board = {};
    board.ports = DevPortBus::open(paths, error);
    if (!board.ports) return RealBoardError::ports;
    if (base) {
        error = check_block(paths.ioports, *base, assume_unclaimed);
        if (!error.empty()) {
            board.ports.reset();
            return RealBoardError::ports;
        }
    }
    if (!trace_path.empty()) {
        board.trace = PortTrace::open(trace_path, board.ports.get(), error);
        if (!board.trace) {
            board.ports.reset();
            return RealBoardError::trace;
        }
    }
    return RealBoardError::none;
}

} // namespace platform::ioports
