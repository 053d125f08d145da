// What the display draws for each code page 437 byte: the Unicode glyph, or a plain ASCII
// stand-in where the terminal cannot show that glyph.
#pragma once

#include "platform/cp437.h"

#include <array>
#include <cstdint>
#include <optional>

namespace platform::terminal {

using platform::cp437_unicode;

// A printable ASCII character (32 to 126) that resembles the glyph: box lines become - | +,
// accented letters their base letter.
char ascii_fallback(std::uint8_t ch);

// The code page 437 byte whose glyph is u (a typed character), if there is one; the glyphs
// of bytes below 32 and of 127 are never typed.
std::optional<std::uint8_t> cp437_from_unicode(char32_t u);

// The character to hand the terminal for each byte: Unicode where the locale is UTF-8 and
// the glyph is one column wide (width(u) == 1), the ASCII stand-in elsewhere.
using GlyphTable = std::array<char32_t, 256>;
GlyphTable build_glyph_table(bool utf8, int (*width)(char32_t));

} // namespace platform::terminal
