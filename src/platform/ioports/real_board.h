// The real board as the executables attach it: /dev/port behind the claims guard, with the
// register trace in front when one is asked for. vx420dg and vx420-selftest open it the same way.
#pragma once

#include "platform/host/trace.h"
#include "platform/ioports/dev_port.h"
#include "platform/ioports/guard.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform::ioports {

struct RealBoard {
    std::unique_ptr<DevPortBus> ports;
    std::unique_ptr<host::PortTrace> trace; // null without --trace
    PortBus* bus() const { return trace ? static_cast<PortBus*>(trace.get()) : ports.get(); }
};

enum class RealBoardError : std::uint8_t { none, ports, trace };

// Opens the port device behind guard (guard_claims, already judged and shown by the caller) and
// the trace, which reads the machine's clock. With base given, a block the guard refuses is refused here, before anything reaches
// it; without it, the first access chooses the block. On failure error is one line for the user,
// without the program's name.
RealBoardError open_real_board(const DevPortPaths& paths, const ClaimsGuard& guard, const std::string& trace_path,
                               std::optional<std::uint16_t> base, Clock& clock, RealBoard& board,
                               std::string& error);

} // namespace platform::ioports
