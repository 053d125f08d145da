// Terminal input split into its units by the ECMA-48 grammar: characters, control sequences
// (CSI, 7-bit and 8-bit), single shifts (SS3), control strings (OSC, DCS, APC, PM, SOS), mouse
// reports and Esc plus one character, so that one sequence is never read as an Esc and letters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform::terminal {

struct InputUnit {
    enum Kind : std::uint8_t {
        incomplete,  // more bytes are needed to tell
        character,   // one typed character, in ch
        escape,      // an Esc of its own (another Esc follows, or the Esc delay has passed)
        escape_char, // Esc and one character (ch): Alt+that key
        csi,         // ESC [ ...: parameters, final
        ss3,         // ESC O ...: parameters (rare), final
        linux_key,   // ESC [ [ final: the Linux console's F1 to F5
        string,      // a control string, swallowed
        string_open, // a control string begun: these bytes are its start, the rest follows
        broken,      // bytes that make no unit (cut short, invalid): dropped
    };
    static constexpr std::size_t max_parameters = 4, max_parts = 3;

    Kind kind = incomplete;
    std::size_t length = 0; // bytes the unit takes
    char32_t ch = 0;
    char final = 0;
    char marker = 0;           // csi: a private marker (< = > ?), which no key carries
    bool intermediate = false; // csi: intermediate bytes, which no key carries
    bool mouse = false;        // csi: an X10 mouse report (CSI M and three bytes)
    bool eight_bit = false;    // introduced by a C1 byte (0x9B CSI, 0x8F SS3, 0x9D OSC ...)
    // Parameters separated by ";", each in parts separated by ":"; -1 where empty.
    std::size_t parameter_count = 0;
    std::array<std::array<int, max_parts>, max_parameters> parameters{};

    int parameter(std::size_t index, std::size_t part = 0) const
    {
        return index < parameter_count ? parameters[index][part] : -1;
    }
};

// The unit at the start of bytes (which are not empty). delay_passed: nothing more arrived
// within the Esc delay, so what has begun is decided now (a lone Esc is an Esc; Esc [ and
// Esc O alone are Esc and that character; anything longer cut short is broken). A control
// string is never decided by the delay: it lasts until its terminator, and one not ended yet
// is string_open (without a last Esc, which may begin its ST). utf8: the locale's characters
// are UTF-8; otherwise a byte is a character of ISO 8859-1.
InputUnit split_unit(std::string_view bytes, bool utf8, bool delay_passed);

// The bytes of a control string already begun, from the front of bytes: how many belong to
// it, and whether they end it (BEL, ST, CAN, SUB, or an Esc that does not begin ST, which is
// left to begin anew). eight_bit: the string began with a C1 byte, so the C1 ST (0x9C) ends it
// too. A last Esc is left unread: the next byte tells whether it begins ST.
struct StringRest {
    std::size_t length = 0;
    bool ended = false;
};
StringRest control_string_rest(std::string_view bytes, bool eight_bit);

} // namespace platform::terminal
