// The tour that takes the pictures: the program from start-up through every screen worth
// showing, on a simulated PC and board, with a scripted keyboard and no terminal.
#pragma once

#include "platform/console_buffer.h"
#include "screen_svg.h"

#include <cstdint>
#include <string>
#include <vector>

namespace screens {

struct Picture {
    std::string name; // file name without ".svg"
    Scheme scheme;
    platform::ScreenSnapshot screen;
};

// Every picture, in the order the tour reaches it. help_file: the bytes of VX420DG.F1.
// Takes about two seconds: the program calibrates its delay at each of the tour's two starts.
std::vector<Picture> take_pictures(const std::vector<std::uint8_t>& help_file);

} // namespace screens
