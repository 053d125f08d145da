// How a PC attribute byte is shown on a terminal: which colour pair, and which of bold,
// blink, underline and reverse, for the kinds of terminal the display meets.
#pragma once

#include <cstdint>

namespace platform::terminal {

enum class ColourMode {
    colour16,   // 16 or more colours: 128 pairs, one per foreground (16) x background (8)
    direct,     // colours are RGB values: the 128 pairs of colour16 in the VGA's 16 colours
    colour8,    // 8 colours: bright foregrounds as bold, 64 pairs, pair 0 grey on black
    monochrome, // no colours: the monochrome adapter's attributes
};

// ANSI colour number of a PC colour (0 to 15): PC order is blue-green-red, ANSI red-green-blue.
constexpr int ansi_colour(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2) | (pc & 8); }

// The VGA's RGB value (0xRRGGBB) of a PC colour (0 to 15).
constexpr int vga_rgb(int pc)
{
    constexpr int palette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                                 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    return palette[pc & 15];
}

struct CellStyle {
    short pair = 0;
    bool bold = false;
    bool blink = false;
    bool underline = false;
    bool reverse = false;
    bool blank = false; // the glyph cannot be seen (monochrome black on black): draw a space
    bool operator==(const CellStyle&) const = default;
};

CellStyle cell_style(std::uint8_t attr, ColourMode mode);

// Highest pair number a mode uses, and each pair's foreground and background (ANSI numbers;
// in direct mode VGA RGB values), for setting the pairs up; false for pair 0 and numbers the
// mode does not use.
int last_pair(ColourMode mode);
bool pair_colours(int pair, ColourMode mode, int& fg, int& bg);

} // namespace platform::terminal
