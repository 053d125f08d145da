// The real board as the executables attach it: /dev/port behind the claims guard, with the
// register trace in front when one is asked for. vx420dg and vx420-selftest open it the same way.
#pragma once

#include "platform/host/trace.h"
#include "platform/ioports/dev_port.h"
#include "platform/ioports/guard.h"
#include "platform/platform.h"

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

// The two steps fail for different reasons, which the tools tell apart by their exit status:
// the ports cannot be reached, or a file the user named cannot be written. Each step's *err is
// one line for the user without the program's name.

// Opens the port device behind guard (guard_claims, already judged and shown by the caller) into
// board.ports. With base given, a block the guard refuses is refused here, before anything
// reaches it; without it, the first access chooses the block.
bool open_real_ports(const DevPortPaths& paths, const ClaimsGuard& guard, std::optional<std::uint16_t> base,
                     RealBoard& board, std::string* err);

// Puts the register trace at trace_path (none when it is empty) in front of board.ports; it
// reads the machine's clock. On failure the ports are closed too, so nothing reaches them
// untraced.
bool open_real_trace(const std::string& trace_path, Clock& clock, RealBoard& board, std::string* err);

} // namespace platform::ioports
