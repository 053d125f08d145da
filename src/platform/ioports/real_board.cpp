// Opens the real board's ports, refusing before the first access a block that is not ours.
#include "platform/ioports/real_board.h"

namespace platform::ioports {

RealBoardError open_real_board(const DevPortPaths& paths, const ClaimsGuard& guard, const std::string& trace_path,
                               std::optional<std::uint16_t> base, Clock& clock, RealBoard& board,
                               std::string& error)
{
    board = {};
    if (!guard.proceed) {
        error = "cannot tell which I/O ports the kernel's drivers claim: " + guard.unknown_reason;
        return RealBoardError::ports;
    }
    if (base) {
        const auto block = static_cast<std::uint16_t>(*base & 0xFFF0u);
        for (const RefusedBase& refused : guard.refused) {
            if (refused.base != block) continue;
            error = "the I/O block " + port_range_text(block, block + 15u) + " is claimed by \"" +
                    refused.claim.owner + "\" (" + port_range_text(refused.claim.first, refused.claim.last) + " in " +
                    paths.ioports + ")";
            return RealBoardError::ports;
        }
    }
    board.ports = DevPortBus::open(paths, guard, error);
    if (!board.ports) return RealBoardError::ports;
    if (!trace_path.empty()) {
        board.trace = host::PortTrace::open(trace_path, board.ports.get(), clock, error, board.ports.get());
        if (!board.trace) {
            board.ports.reset();
            return RealBoardError::trace;
        }
    }
    return RealBoardError::none;
}

} // namespace platform::ioports
