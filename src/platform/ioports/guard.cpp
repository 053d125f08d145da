// Judges the kernel's list of claimed I/O ports before any real port is used: unknown claims
// stop the program unless the user takes responsibility, known ones name the refused bases.
#include "platform/ioports/guard.h"

#include "platform/host/messages.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace platform::ioports {

namespace {

// Why the list at path says nothing about the drivers' claims; empty when it does. hint: what
// would let the program read the claims, empty when nothing would.
std::string unknown_claims(const std::string& path, const std::optional<std::string>& text, int err, std::string& hint)
{
    hint.clear();
    if (!text) {
        if (err == EFBIG) return path + " is longer than 1 MiB, so it cannot be read to its end";
        if (err == EACCES || err == EPERM) hint = "give the program read rights on " + path + ", or pass";
        return "cannot read " + path + ": " + std::strerror(err);
    }
    const std::vector<Claim> entries = parse_ioports_entries(*text);
    if (entries.empty()) return path + " lists no port ranges";
    for (const Claim& e : entries)
        if (e.first != 0 || e.last != 0) return {};
    hint = "run it with CAP_SYS_ADMIN, or pass";
    return path + " shows every range as 0-0: the kernel shows the real ranges only to a process with CAP_SYS_ADMIN";
}

} // namespace

std::string port_range_text(std::uint32_t first, std::uint32_t last)
{
    char text[64];
    std::snprintf(text, sizeof text, "0x%X-0x%X (%u-%u)", first, last, first, last);
    return text;
}

bool guard_claims(const std::string& ioports_path, bool assume_unclaimed, ClaimsGuard* guard, std::string* err)
{
    *guard = {};
    const std::string prefix = std::string(host::program_name()) + ": ";
    int read_errno = 0;
    const std::optional<std::string> text = read_small_file(ioports_path, read_errno);
    std::string hint;
    guard->unknown_reason = unknown_claims(ioports_path, text, read_errno, hint);
    guard->known = guard->unknown_reason.empty();
    guard->proceed = guard->known || assume_unclaimed;
    if (!guard->known) {
        if (!assume_unclaimed) {
            *err = "cannot tell which I/O ports the kernel's drivers claim: " + guard->unknown_reason + "; " +
                   (hint.empty() ? "pass" : hint) + " --assume-unclaimed to take the responsibility";
            return false;
        }
        guard->notes = prefix + "--assume-unclaimed: " + guard->unknown_reason +
                       "; no address is refused, the one chosen is used on your responsibility\n";
        return true;
    }
    guard->claims = parse_ioports(*text);
    for (std::uint32_t base = first_board_address; base <= last_board_address; base += 16) {
        const auto claim = claim_over(guard->claims, base, base + 15);
        if (!claim) continue;
        guard->refused.push_back({static_cast<std::uint16_t>(base), *claim});
        char address[32];
        std::snprintf(address, sizeof address, "%u (0x%X)", base, base);
        guard->notes += prefix + "base " + address + " will be refused: " + ioports_path + " shows " +
                        port_range_text(claim->first, claim->last) + " claimed by \"" + claim->owner + "\"\n";
    }
    return true;
}

} // namespace platform::ioports
