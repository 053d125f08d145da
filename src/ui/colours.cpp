// The two built-in colour schemes, display detection at start-up, and the colour and cursor
// helpers every screen uses.
#include "ui/colours.h"

#include "platform/platform.h"
#include "ui/windows.h"

// Field order: switch_bg, switch_fg, link_selected_bg, link_selected_fg, link_bg, link_fg,
// help_bg, help_fg, error_bg, error_fg, bit_cursor_bg, bit_cursor_fg, value_fg, panel_fg,
// panel_bg, desktop_bg, desktop_fg, title_bg, title_fg, status_key_fg, status_bg,
// status_text_fg, selected_bg, selected_fg, hotkey_fg, menu_fg, menu_bg.
const ColourScheme monochrome_scheme{0, 7, 7, 0, 0, 15, 0, 7, 0, 15, 0,  15, 0, 0,
                                     7, 0, 7, 0, 7, 15, 0, 7, 7, 0,  15, 7,  0};
const ColourScheme colour_scheme{4, 15, 0,  15, 7,  4, 7, 8,  4, 15, 3, 4, 15, 0,
                                 3, 1,  15, 7,  15, 4, 7, 15, 0, 15, 4, 8, 7};

ColourScheme colours{};
int display_kind = 0;

bool display_is_monochrome() { return display_kind == 5 || display_kind == 7; }

void init_display()
{
    WindowRecord* root = new_window_record();
    root->previous = nullptr;
    window_stack.current = root;
    display_kind = detect_display();
    colours = display_is_monochrome() ? monochrome_scheme : colour_scheme;
}

void set_cursor_shape(std::uint8_t shape)
{
    window_stack.current->cursor_shape = shape;
    if (shape == 0) video_set_cursor(0x2000);
    else video_set_cursor(display_is_monochrome() ? 0x0C0D : 0x0607);
}

void set_colours(int fg, int bg)
{
    con_text_colour(fg);
    con_back_colour(bg);
}

void reset_colour_state()
{
    colours = {};
    display_kind = 0;
}
