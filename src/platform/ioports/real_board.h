// The real board as the executables attach it: /dev/port behind the guard, with the register
// trace in front when one is asked for. vx420dg and vx420-selftest open it the same way.
#pragma once

#include "platform/ioports/dev_port.h"
#include "platform/trace.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform::ioports {

struct RealBoard {
    std::unique_ptr<DevPortBus> ports;
    std::unique_ptr<PortTrace> trace; // null without --trace
    PortBus* bus() const { return trace ? static_cast<PortBus*>(trace.get()) : ports.get(); }
};

enum class RealBoardError : std::uint8_t { none, ports, trace };

// Opens the port device and the trace. With base given, the block base..base+15 is checked
// against the kernel's claims before anything reaches it: claimed, or claims that cannot be
// known (an unreadable or empty list, or one whose ranges all read 0-0, as the kernel shows them
// to a process without CAP_SYS_ADMIN) refuse it unless assume_unclaimed. On failure error is one
// line for the user, without the program's name.
RealBoardError open_real_board(const DevPortPaths& paths, const std::string& trace_path,
                               std::optional<std::uint16_t> base, bool assume_unclaimed, RealBoard& board,
                               std::string& error);

} // namespace platform::ioports
