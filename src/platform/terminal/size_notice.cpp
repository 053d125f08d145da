// Word wrapping for the too-small notice; a word longer than the width is cut.
#include "platform/terminal/size_notice.h"

#include "platform/console_buffer.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>

namespace platform::terminal {

namespace {

void wrap(std::string_view text, std::size_t width, std::vector<std::string>& lines)
{
    std::string line;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t end = std::min(text.find(' ', i), text.size());
        std::string_view word = text.substr(i, end - i);
        i = end + 1;
        while (word.size() > width) { // no room for it whole
            if (!line.empty()) lines.push_back(std::move(line));
            line.clear();
            lines.emplace_back(word.substr(0, width));
            word.remove_prefix(width);
        }
        if (word.empty()) continue;
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(std::move(line));
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += word;
    }
    if (!line.empty()) lines.push_back(std::move(line));
}

} // namespace

std::vector<std::string> size_notice_lines(int columns, int rows)
{
    std::vector<std::string> lines;
    if (columns < 1 || rows < 1) return lines;
    const std::string sizes = "This program needs a terminal of at least " + std::to_string(screen_columns) + " x " +
                              std::to_string(screen_rows) + "; this one is " + std::to_string(columns) + " x " +
                              std::to_string(rows) + ".";
    wrap(sizes, static_cast<std::size_t>(columns), lines);
    wrap("Keys are ignored until it is large enough.", static_cast<std::size_t>(columns), lines);
    if (lines.size() > static_cast<std::size_t>(rows)) lines.resize(static_cast<std::size_t>(rows));
    return lines;
}

} // namespace platform::terminal
