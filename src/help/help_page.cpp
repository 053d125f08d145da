// Drawing a help page: the frame from the topic's geometry, the title row, the body with its
// line ends, tabs and backquoted links, and the links' own colours.
#include "help/help_page.h"

#include "help/help_file.h"
#include "platform/platform.h"
#include "ui/colours.h"
#include "ui/status_line.h"
#include "ui/windows.h"

#include <cstring>

std::array<char, 20> help_title_word{};
HelpWindow help_window{};
std::array<HelpLink, help_max_links> help_links{};
std::int16_t link_count = 0;
bool inside_link = false;

namespace {

constexpr std::uint8_t tab = 9;
constexpr std::uint8_t line_feed = 10;
constexpr std::uint8_t carriage_return = 13;
constexpr std::uint8_t backquote = 96;

// A line of the body as it is collected: at most 79 characters and the NUL.
struct LineBuffer {
    char text[help_max_line + 1] = {};
    int length = 0;
    void append(char c)
    {
        if (length < help_max_line) text[length++] = c;
    }
    void flush()
    {
        text[length] = 0;
        con_printf("%s", text);
        length = 0;
    }
};

void set_text_area()
{
    con_window(help_window.left + 2, help_window.top + 3, help_window.right - 1, help_window.bottom - 1);
}

} // namespace

int draw_help_heading(int index)
{
    // The title row holds "HELP: " and width - 4 characters; a longer title is cut there so it
    // cannot run on over the frame's separator.
    const int row_room = help_window.right - help_window.left - 7;
    const int limit = row_room < help_max_title ? row_room : help_max_title;
    char title[help_max_title + 1] = {};
    int length = 0;
    int i = index;
    while (i < text_length && page_text[static_cast<std::size_t>(i)] != line_feed) {
        if (length < limit) title[length++] = static_cast<char>(page_text[static_cast<std::size_t>(i)]);
        ++i;
    }
    const int body = i + 2;

    set_colours(colours.help_fg, colours.help_bg);
    con_window(help_window.left + 1, help_window.top + 1, help_window.right - 1, help_window.bottom);
    con_clear_eol();
    con_move((help_window.right - help_window.left - static_cast<int>(std::strlen(title)) - 6) / 2, 1);
    con_printf("%s: %s", help_title_word.data(), title);
    set_colours(colours.help_fg, colours.help_bg);
    set_text_area();
    return body;
}

void record_link(int position)
{
    if (inside_link) return;
    if (link_count >= help_max_links) return; // links beyond the table show but cannot be chosen
    HelpLink& link = help_links[static_cast<std::size_t>(link_count)];
    link.x = static_cast<std::uint8_t>(con_cursor_x());
    link.y = static_cast<std::uint8_t>(con_cursor_y());
    int length = 0;
    for (int i = position + 1; i < text_length && page_text[static_cast<std::size_t>(i)] != backquote; ++i)
        if (length < help_max_link_text)
            link.text[length++] = static_cast<char>(page_text[static_cast<std::size_t>(i)]);
    link.text[length] = 0;
    ++link_count;
}

void toggle_link_colours()
{
    if (inside_link) {
        inside_link = false;
        set_colours(colours.help_fg, colours.help_bg);
    } else {
        inside_link = true;
        set_colours(colours.link_fg, colours.link_bg);
    }
}

void draw_link(int k, int fg, int bg)
{
    if (k < 0 || k >= help_max_links) return;
    const HelpLink& link = help_links[static_cast<std::size_t>(k)];
    con_move(link.x, link.y);
    set_colours(fg, bg);
    con_printf("%s", link.text);
}

bool show_page(const std::array<std::uint32_t, help_max_topics>& offsets, int topic, int page, platform::File& file)
{
    link_count = 0;
    // Records of an earlier page never show through a page with more targets than links.
    help_links = {};
    HelpTopic record;
    if (!read_help_topic(offsets, file, topic, page, record)) return false;

    help_window = HelpWindow{record.left, record.top, static_cast<std::int16_t>(record.left + record.width + 3),
                             static_cast<std::int16_t>(record.top + record.height + 3)};
    open_framed_window(static_cast<std::uint8_t>(help_window.left), static_cast<std::uint8_t>(help_window.top),
                       static_cast<std::uint8_t>(help_window.right), static_cast<std::uint8_t>(help_window.bottom),
                       colours.help_fg, colours.help_bg, "");
    show_status_line(6);
    set_text_area();

    read_page_text(file, record);
    int i = draw_help_heading(0);
    set_colours(colours.help_fg, colours.help_bg);

    LineBuffer line;
    for (; i < text_length; ++i) {
        const std::uint8_t c = page_text[static_cast<std::size_t>(i)];
        if (c == tab) {
            for (int b = 0; b < 8; ++b) line.append(' ');
        } else if (c == carriage_return || c == line_feed) {
            line.flush();
            ++i; // the second byte of the line end, whatever it is
            con_move(1, con_cursor_y() + 1);
        } else if (c == backquote) {
            line.flush();
            record_link(i);
            toggle_link_colours();
        } else {
            line.append(static_cast<char>(c));
        }
    }
    return true;
}

void reset_help_page_state()
{
    help_title_word = {};
    help_window = {};
    help_links = {};
    link_count = 0;
    inside_link = false;
}
