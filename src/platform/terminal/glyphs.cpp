// Code page 437 to ASCII stand-ins as a fixed table, and the glyph table the display draws with.
#include "platform/terminal/glyphs.h"

namespace platform::terminal {

namespace {

// ASCII stand-ins for 1 to 31 and for 128 to 255.
constexpr char low_ascii[] = "*******#o#*****><^!PS_|^v><L<^v"; // 1 to 31
constexpr char high_ascii[] = "CueaaaaceeeiiiAA"                // 128
                              "EaAooouuyOUcLYPf"                // 144
                              "aiounNao?--%%!<>"                // 160
                              ":%#|++++++|+++++"                // 176
                              "++++-++++++++-++"                // 192
                              "+++++++++++#_||~"                // 208
                              "aBGpSsutFTOd8fen"                // 224
                              "=+><()/~o..vn2# ";               // 240
static_assert(sizeof low_ascii == 32 && sizeof high_ascii == 129);

} // namespace

char ascii_fallback(std::uint8_t ch)
{
    if (ch == 0) return ' ';
    if (ch < 32) return low_ascii[ch - 1];
    if (ch == 127) return '^';
    if (ch < 128) return static_cast<char>(ch);
    // Byte 196, a horizontal line, gives index 68: the fifth character of the row for 192, a minus
    // sign.
    return high_ascii[ch - 128];
}

std::optional<std::uint8_t> cp437_from_unicode(char32_t u)
{
    const auto byte = cp437_byte(u);
    if (byte && *byte >= 32 && *byte != 127) return byte;
    return std::nullopt;
}

GlyphTable build_glyph_table(bool utf8, int (*width)(char32_t))
{
    GlyphTable table{};
    // The counter is an int because an 8-bit one would wrap from 255 to 0 and never end the loop.
    for (int ch = 0; ch < 256; ++ch) {
        const auto byte = static_cast<std::uint8_t>(ch);
        const char32_t u = cp437_unicode(byte);
        // The order of the tests matters: width is not called without UTF-8, nor for code points
        // below 127, which count as one column wide.
        const bool drawable = utf8 && (u < 127 || width(u) == 1);
        table[byte] = drawable ? u : static_cast<char32_t>(ascii_fallback(byte));
    }
    return table;
}

} // namespace platform::terminal
