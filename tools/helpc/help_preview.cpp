// Drawing one help page with the viewer's layout code on the in-memory console, then reading the
// page window's cells and the recorded links back as text.
#include "help_preview.h"

#include "help/help_file.h"
#include "help/help_layout.h"
#include "help/help_page.h"
#include "platform/console_buffer.h"
#include "platform/cp437.h"
#include "platform/host/memory_file.h"
#include "ui/colours.h"
#include "ui/windows.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace helpc {

namespace {

// Links are underlined in the picture: the mark combines with the character before it, so every
// row keeps the width of the window.
constexpr char32_t combining_low_line = 0x0332;

void append_cp437(std::string& out, std::uint8_t byte) { platform::append_utf8(out, platform::cp437_unicode(byte)); }

std::string link_line(int k)
{
    const HelpLink& link = help_links[static_cast<std::size_t>(k)];
    std::string out = "link " + std::to_string(k) + " \"";
    for (const char* c = link.text; *c; ++c) append_cp437(out, static_cast<std::uint8_t>(*c));
    // The text area starts two columns and three rows inside the frame's corner.
    out += "\" at column " + std::to_string(help_window.left + 1 + link.x) + ", row " +
           std::to_string(help_window.top + 2 + link.y) + ": ";
    if (k >= target_count) return out + "no target";
    const int target = link_targets[static_cast<std::size_t>(k)];
    return out + (target == -1 ? "leads nowhere (-1)" : "topic " + std::to_string(target));
}

// Whether a cell of the screen shows the text of a link of the page.
bool in_link(int column, int row)
{
    for (int k = 0; k < link_count && k < help_max_links; ++k) {
        const HelpLink& link = help_links[static_cast<std::size_t>(k)];
        const int first = help_window.left + 1 + link.x;
        const int last = std::min<int>(first + static_cast<int>(std::strlen(link.text)), help_window.right) - 1;
        if (row == help_window.top + 2 + link.y && column >= first && column <= last) return true;
    }
    return false;
}

} // namespace

std::optional<std::string> preview_page(const std::vector<std::uint8_t>& bytes, int topic)
{
    platform::console_reset();
    init_display();
    std::memcpy(help_title_word.data(), help_title_text, sizeof help_title_text);
    platform::host::MemoryFile file(bytes);
    read_topic_table(topic_offsets, file);
    inside_link = false;
    if (!show_page(topic_offsets, topic, 0, file)) return std::nullopt;
    read_link_targets(file);

    platform::ScreenSnapshot screen;
    platform::console_snapshot(screen);
    std::string out = "topic " + std::to_string(topic) + ": columns " + std::to_string(help_window.left) + " to " +
                      std::to_string(help_window.right) + ", rows " + std::to_string(help_window.top) + " to " +
                      std::to_string(help_window.bottom) + "\n";
    for (int row = help_window.top; row <= help_window.bottom; ++row) {
        for (int column = help_window.left; column <= help_window.right; ++column) {
            append_cp437(out, screen.at(column, row).ch);
            if (in_link(column, row)) platform::append_utf8(out, combining_low_line);
        }
        out += '\n';
    }
    for (int k = 0; k < link_count; ++k) out += link_line(k) + "\n";
    pop_window();
    return out;
}

} // namespace helpc
