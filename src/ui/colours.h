// The colour roles every screen draws with, the display kind found at start-up, and the two
// small colour and cursor operations built on them.
#pragma once

#include <cstdint>

struct ColourScheme {
    std::uint8_t switch_bg, switch_fg;
    std::uint8_t link_selected_bg, link_selected_fg;
    std::uint8_t link_bg, link_fg;
    std::uint8_t help_bg, help_fg;
    std::uint8_t error_bg, error_fg;
    std::uint8_t bit_cursor_bg, bit_cursor_fg;
    std::uint8_t value_fg;
    std::uint8_t panel_fg, panel_bg;
    std::uint8_t desktop_bg, desktop_fg;
    std::uint8_t title_bg, title_fg;
    std::uint8_t status_key_fg, status_bg, status_text_fg;
    std::uint8_t selected_bg, selected_fg;
    std::uint8_t hotkey_fg;
    std::uint8_t menu_fg, menu_bg;
};

extern const ColourScheme monochrome_scheme;
extern const ColourScheme colour_scheme;

extern ColourScheme colours; // filled by init_display
extern int display_kind;     // the adapter number detect_display reported

bool display_is_monochrome();

void init_display();
void set_cursor_shape(std::uint8_t shape); // 0 hidden, 1 normal
void set_colours(int fg, int bg);

void reset_colour_state();
