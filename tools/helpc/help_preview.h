// A page of a help file as the help viewer lays it out, for authors: drawn by the viewer's own
// page code on the in-memory console and read back as UTF-8 text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace helpc {

// The window of page 0 of the topic, its frame, title row and body, row by row, then one line per
// link with its text, place on the screen and target. Nothing when the file cannot show the
// topic (not in its table, a window off the screen, no page).
std::optional<std::string> preview_page(const std::vector<std::uint8_t>& file, int topic);

} // namespace helpc
