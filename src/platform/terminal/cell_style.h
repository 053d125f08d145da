// How a PC attribute byte is shown on a terminal: which colour pair, and which of bold,
// blink, underline and reverse, for the three kinds of terminal the display meets.
#pragma once

#include <cstdint>

namespace platform::terminal {

enum class ColourMode {
    colour16,   // 16 or more colours: 128 pairs, one per foreground (16) x background (8)
    colour8,    // 8 colours: bright foregrounds as bold, 64 pairs, pair 0 grey on black
    monochrome, // no colours: the monochrome adapter's attributes
};

// ANSI colour number of a PC colour (0 to 15): PC order is blue-green-red, ANSI red-green-blue.
constexpr int ansi_colour(int pc)
{
    return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2) | (pc & 8);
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

// Highest pair number a mode uses, and each pair's ANSI foreground and background, for
// setting the pairs up; false for pair 0 and numbers the mode does not use.
int last_pair(ColourMode mode);
bool pair_colours(int pair, ColourMode mode, int& fg, int& bg);

} // namespace platform::terminal
