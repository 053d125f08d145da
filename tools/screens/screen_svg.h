// A picture of the 80x25 console as an SVG: each cell in the PC's colours, or as the
// monochrome adapter shows its attributes, with the code page 437 glyph of each byte.
#pragma once

#include "platform/console_buffer.h"

#include <string>

namespace screens {

enum class Scheme {
    colour,     // the 16 colours of the PC's text mode, blinking cells blink
    monochrome, // normal, bright, underline, reverse and invisible, as the monochrome adapter
};

// Cell size in the picture, in SVG user units (pixels at 100 %).
inline constexpr int cell_width = 9;
inline constexpr int cell_height = 16;

// The whole screen, the hardware cursor included when it is shown. The same snapshot gives
// the same bytes, so a committed picture can be compared byte for byte.
std::string screen_svg(const platform::ScreenSnapshot& screen, Scheme scheme);

} // namespace screens
