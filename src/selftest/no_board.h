// What to tell a user whose board does not answer at the address the program looked at: the
// one hint every program gives, so they all send the user to the same switch and option.
#pragma once

#include <cstdint>
#include <string>

namespace selftest {

// "check that switch S1 is set to 768, or give --base the address it is set to"
inline std::string no_board_hint(std::uint16_t base)
{
    const std::string b = std::to_string(base);
    return "check that switch S1 is set to " + b + ", or give --base the address it is set to";
}

} // namespace selftest
