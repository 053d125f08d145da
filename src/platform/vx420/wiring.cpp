// Wires of P2 as groups of lines, joined once from the plug and the shorts, so a read is a few
// byte operations per line.
#include "platform/vx420/wiring.h"

#include "platform/vx420/disjoint_sets.h"

#include <cstddef>
#include <vector>

namespace platform::vx420 {

namespace {

constexpr int line_count = 24;

int index_of(LineName line) { return line.port * 8 + line.bit; }
bool valid(LineName line) { return line.port < 3 && line.bit < 8; }

void set_bit(PortBytes& bytes, int line, bool on)
{
    const auto p = static_cast<std::size_t>(line / 8);
    const auto bit = static_cast<std::uint8_t>(1u << (line % 8));
    bytes[p] = static_cast<std::uint8_t>(on ? bytes[p] | bit : bytes[p] & ~bit);
}

bool bit_of(const PortBytes& bytes, int line) { return (bytes[static_cast<std::size_t>(line / 8)] >> (line % 8)) & 1u; }

} // namespace

Wiring::Wiring(const SimBoardOptions& options)
{
    for (LineName line : options.open)
        if (valid(line)) set_bit(open_, index_of(line), true);

    DisjointSets<line_count> groups;
    if (options.plug == Plug::loopback) {
        // A.n faces B.n; C.n faces C.n+4. A cut wire joins nothing.
        for (int n = 0; n < 8; ++n)
            if (!bit_of(open_, n) && !bit_of(open_, 8 + n))
                groups.join(static_cast<std::size_t>(n), static_cast<std::size_t>(8 + n));
        for (int n = 0; n < 4; ++n)
            if (!bit_of(open_, 16 + n) && !bit_of(open_, 20 + n))
                groups.join(static_cast<std::size_t>(16 + n), static_cast<std::size_t>(20 + n));
    }
    for (const ShortedLines& s : options.shorts)
        if (valid(s.first) && valid(s.second))
            groups.join(static_cast<std::size_t>(index_of(s.first)), static_cast<std::size_t>(index_of(s.second)));

    for (int i = 0; i < line_count; ++i)
        for (int j = 0; j < line_count; ++j)
            if (groups.same(static_cast<std::size_t>(i), static_cast<std::size_t>(j)))
                set_bit(wire_[static_cast<std::size_t>(i)], j, true);

    // Per line, the last entry wins; over a wire, a line held low holds it low.
    std::array<int, line_count> held{}; // 0 free, 1 low, 2 high
    for (const StuckLine& s : options.stuck)
        if (s.port < 3 && s.bit < 8) held[static_cast<std::size_t>(s.port * 8 + s.bit)] = s.high ? 2 : 1;
    for (int i = 0; i < line_count; ++i) {
        int level = 0;
        for (int j = 0; j < line_count; ++j) {
            if (!bit_of(wire_[static_cast<std::size_t>(i)], j)) continue;
            const int h = held[static_cast<std::size_t>(j)];
            if (h == 1 || (h == 2 && level == 0)) level = h;
        }
        if (level == 0) continue;
        set_bit(stuck_mask_, i, true);
        set_bit(stuck_level_, i, level == 2);
    }
}

std::uint8_t Wiring::levels(int port, const PortBytes& own) const
{
    std::uint8_t result = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const PortBytes& wire = wire_[static_cast<std::size_t>(port * 8 + bit)];
        bool high = true;
        for (std::size_t p = 0; p < 3; ++p) high = high && (own[p] & wire[p]) == wire[p];
        if (high) result = static_cast<std::uint8_t>(result | 1u << bit);
    }
    const auto p = static_cast<std::size_t>(port);
    return static_cast<std::uint8_t>((result & ~stuck_mask_[p]) | stuck_level_[p]);
}

} // namespace platform::vx420
