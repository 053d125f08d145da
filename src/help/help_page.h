// The layout of one help page: its framed window, the title row, the body line by line and the
// links, recorded where their text stands so the viewer can highlight them.
#pragma once

#include "help/help_layout.h"
#include "platform/platform.h"

#include <array>
#include <cstdint>

struct HelpLink {
    std::uint8_t x, y; // column and row in the page's text area where the link's text begins
    char text[help_max_link_text + 1];
};

struct HelpWindow {
    std::int16_t left, top, right, bottom;
};

// The word before the colon of every title row, copied into help_title_word as help opens.
inline constexpr char help_title_text[] = "HELP";
extern std::array<char, 20> help_title_word;
extern HelpWindow help_window;
extern std::array<HelpLink, help_max_links> help_links;
extern std::int16_t link_count;
extern bool inside_link;

// Opens the page window of a topic and draws the page. False, with nothing opened, for a
// topic the file cannot show (outside its table, a window off the screen, no such page).
bool show_page(const std::array<std::uint32_t, help_max_topics>& offsets, int topic, int page, platform::File& file);

// Draws the title row from the title line starting at index; returns the index of the body.
int draw_help_heading(int index);
void record_link(int position);
void toggle_link_colours();
void draw_link(int k, int fg, int bg);

void reset_help_page_state();
