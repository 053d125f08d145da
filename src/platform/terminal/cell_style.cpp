// Attribute bytes to colour pairs and video attributes.
#include "platform/terminal/cell_style.h"

namespace platform::terminal {

namespace {

// colour8: ANSI foreground (0-7) + 8 x ANSI background; combination 7 (grey on black) is the
// fixed pair 0, the other 63 are numbered from 1 in order.
constexpr int grey_on_black = 7;

int pair_of_combination(int combination)
{
    if (combination == grey_on_black) return 0;
    return combination < grey_on_black ? combination + 1 : combination;
}

// A bright foreground shown as bold on its own dim colour as background (white on light grey)
// would be drawn in the background's colour wherever bold is not bright: the nearest colour that stands out is taken
// instead, black on the light backgrounds and grey on the dark ones (ANSI numbers).
int standing_out(int ansi_fg, int ansi_bg)
{
    if (ansi_fg != ansi_bg) return ansi_fg;
    constexpr bool light[8] = {false, false, true, true, false, false, true, true};
    return light[ansi_bg] ? 0 : 7;
}

} // namespace

CellStyle cell_style(std::uint8_t attr, ColourMode mode)
{
    const int fg = attr & 0x0F;
    const int bg = (attr >> 4) & 0x07;
    CellStyle style;
    style.blink = (attr & 0x80) != 0;
    switch (mode) {
    case ColourMode::colour16:
    case ColourMode::direct: style.pair = static_cast<short>(1 + fg + 16 * bg); break;
    case ColourMode::colour8:
        style.bold = (fg & 8) != 0;
        style.pair = static_cast<short>(pair_of_combination(
            (fg & 8 ? standing_out(ansi_colour(fg & 7), ansi_colour(bg)) : ansi_colour(fg)) + 8 * ansi_colour(bg)));
        break;
    case ColourMode::monochrome:
        // The monochrome adapter knows normal, bright, underline (foreground 1), reverse
        // (a lit background) and nothing (black on black). Dark grey on black, which bold
        // would draw as black, is normal text: the nearest that stands out.
        style.reverse = bg != 0;
        style.bold = (fg & 8) != 0 && (style.reverse || fg != 8);
        style.underline = !style.reverse && (fg & 7) == 1;
        style.blank = !style.reverse && fg == 0;
        break;
    }
    return style;
}

int last_pair(ColourMode mode)
{
    switch (mode) {
    case ColourMode::colour16:
    case ColourMode::direct: return 128;
    case ColourMode::colour8: return 63;
    case ColourMode::monochrome: return 0;
    }
    return 0;
}

bool pair_colours(int pair, ColourMode mode, int& fg, int& bg)
{
    if (pair < 1 || pair > last_pair(mode)) return false;
    if (mode == ColourMode::colour16) {
        fg = ansi_colour((pair - 1) % 16);
        bg = ansi_colour((pair - 1) / 16);
        return true;
    }
    if (mode == ColourMode::direct) {
        fg = vga_rgb((pair - 1) % 16);
        bg = vga_rgb((pair - 1) / 16);
        return true;
    }
    const int combination = pair <= grey_on_black ? pair - 1 : pair;
    fg = combination % 8;
    bg = combination / 8;
    return true;
}

} // namespace platform::terminal
