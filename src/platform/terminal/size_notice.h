// The notice a terminal too small for the screen shows in its place, its words wrapped to
// the width there is, so the size it asks for and the size it has are seen on any terminal.
#pragma once

#include <string>
#include <vector>

namespace platform::terminal {

// The notice's lines for a terminal of columns x rows (at most rows lines, none longer than
// columns): the sizes first, then that keys are ignored.
std::vector<std::string> size_notice_lines(int columns, int rows);

} // namespace platform::terminal
