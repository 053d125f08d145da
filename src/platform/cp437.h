// Code page 437 and Unicode: the glyph of every byte as the PC's character ROM draws it, the
// byte of a glyph, and UTF-8, shared by the terminal that shows the bytes and by the help
// compiler that turns UTF-8 help source into them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The Unicode character of a code page 437 byte; bytes 0 to 31 and 127 are glyphs too (0 is
// blank), never control codes.
char32_t cp437_unicode(std::uint8_t ch);

// The byte whose glyph is u, over all 256 bytes; a blank is 32, never 0.
std::optional<std::uint8_t> cp437_byte(char32_t u);

// Appends u as UTF-8 (1 to 4 bytes).
void append_utf8(std::string& out, char32_t u);

// The character whose UTF-8 form starts at text[at]; at moves past it. A malformed, overlong or
// cut-off sequence, or a surrogate, gives nothing and moves at past the first byte only.
std::optional<char32_t> next_utf8(std::string_view text, std::size_t& at);

} // namespace platform
