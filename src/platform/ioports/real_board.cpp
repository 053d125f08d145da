// Opens the real board's ports, refusing before the first access a block that is not ours.
#include "platform/ioports/real_board.h"

#include "platform/ioports/claims.h"

#include <vector>

namespace platform::ioports {

// Fills a RealBoard in two steps that must run in this order: the ports are opened behind the
// guard's verdict, then the trace is put in front of the bus left in board.ports. Either step
// reports failure by returning false with *err set, and a failed step leaves board.ports null.
bool open_real_ports(const DevPortPaths& paths, const ClaimsGuard& guard, std::optional<std::uint16_t> base,
                     RealBoard& board, std::string* err)
{
    board = {};
    if (!guard.proceed) {
        *err = "cannot tell which I/O ports the kernel's drivers claim: " + guard.unknown_reason;
        return false;
    }
    if (base) {
        // Clearing the low four bits gives the form refused.base is kept in: 0x30A becomes 0x300,
        // so an address inside a block matches too.
        const auto block = static_cast<std::uint16_t>(*base & 0xFFF0u);
        for (const RefusedBase& refused : guard.refused) {
            if (refused.base != block) continue;
            *err = "the I/O block " + port_range_text(block, block + 15u) + " is claimed by \"" + refused.claim.owner +
                   "\" (" + port_range_text(refused.claim.first, refused.claim.last) + " in " + paths.ioports + ")";
            return false;
        }
    }
    board.ports = DevPortBus::open(paths, guard, err);
    return board.ports != nullptr;
}

bool open_real_trace(const std::string& trace_path, Clock& clock, RealBoard& board, std::string* err)
{
    if (trace_path.empty()) return true;
    board.trace = host::PortTrace::open(trace_path, board.ports.get(), clock, board.ports.get(), err);
    if (!board.trace) board.ports.reset();
    return board.trace != nullptr;
}

} // namespace platform::ioports
