// The guard every executable on real ports applies before it touches one: the kernel drivers'
// claims must be known (or the user takes responsibility), and the board addresses they refuse
// are named before the screen opens.
#pragma once

#include "platform/ioports/claims.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::ioports {

// One of the board's 32 base addresses whose 16-address block a driver has claimed.
struct RefusedBase {
    std::uint16_t base;
    Claim claim; // the first claim overlapping the block
    bool operator==(const RefusedBase&) const = default;
};

struct ClaimsGuard {
    // The claims list was read and shows real ranges. The kernel shows them only to a process
    // with CAP_SYS_ADMIN: to anyone else every range reads 0-0, which is no claim at all.
    bool known = false;
    // Ports may be used: the claims are known, or the user passed --assume-unclaimed.
    bool proceed = false;
    std::vector<Claim> claims;        // known only; bus windows left out
    std::vector<RefusedBase> refused; // known only; in address order
    std::string unknown_reason;       // not known: what was wrong with the list, no program name
    // Whole lines for stderr before the screen opens, each "<program>: ..." (the running program,
    // platform::host::program_name) and a newline: the responsibility the user took, or which
    // bases will be refused. Empty when there is nothing.
    std::string notes;
};

// Reads the claims at ioports_path (/proc/ioports) and judges them into *guard. False when the
// program must stop without opening the port device (the claims are unknown and not assumed
// away), with *err saying why and what would let it on, one line without the program's name.
// *guard is filled either way: a port device opened behind a guard that stops refuses all.
bool guard_claims(const std::string& ioports_path, bool assume_unclaimed, ClaimsGuard* guard, std::string* err);

// "0x3C0-0x3DF (960-991)"
std::string port_range_text(std::uint32_t first, std::uint32_t last);

} // namespace platform::ioports
