// Row 25: the status line table and the routine that shows one of its rows.
#include "ui/status_line.h"

#include "platform/platform.h"
#include "ui/colours.h"
#include "ui/windows.h"

#include <cstring>
#include <string_view>

namespace {

// Draws one row of a fixed text table on row 25, one key colour and one text colour per item. The
// index shown is kept in two places: in the top window record, so that popping an overlay can
// bring the line back, and in status_line_on_screen, so that a repeated request draws nothing.
// Drawing takes over the window, cursor and colours, so it ends by restoring them from the top
// record. Table rows are zero-padded, and the drawing loops stop at the first zero.
constexpr std::array<char, status_line_length> row(std::string_view text)
{
    // Zero-filled, and the loop stops one short of the size, so at least one zero always ends the
    // text: at most 79 characters are kept.
    std::array<char, status_line_length> r{};
    for (std::size_t i = 0; i < text.size() && i + 1 < r.size(); ++i) r[i] = text[i];
    return r;
}

// Byte 223 only separates a key from its description and is never shown.
constexpr char separator = static_cast<char>(223);

} // namespace

// Bytes 18 and 29 are the up-down and left-right arrows; 223 the hidden separator.
const StatusLineTable status_lines{
    row(" F1-Help  |Enter-Main Menu  |AltX-Quit |"),
    row(std::string_view(" F1-Help  |\x12-Next/Previous Item  |\x1D-Next/Previous Menu  |Enter-Choose Item |")),
    row(""),
    row(""),
    row(""),
    row(" Space-Toggle Bit |\x1D-Next/Prior Bit  |A,B,C-Write to Port  |F5-Show Connector |"),
    row(" Ctrl F1-HelpIndex  |Alt F1-Last Help  |ESC-Exit  |Enter-Choose Item  |"),
    row(""),
    row(" Esc-Continue  |"),
    row(" \xDFTests take roughly 10 seconds.  |"),
    row(" Esc-Exit  |F5-Show Connector |"),
    row(""),
    row(" Esc-Exit Program  |\x1D\x12-Move  |Enter-Choose Address |"),
};

std::uint8_t status_line_on_screen = 255;

void show_status_line(std::uint8_t n)
{
    const std::uint8_t kept_attribute = con_info().attribute;
    // Recorded before the early return: a new overlay may ask for the line already shown, and a
    // later pop reads it from here.
    window_stack.current->status_line = n;
    if (n == status_line_on_screen) return;
    status_line_on_screen = n;

    con_window(1, 1, 80, 25);
    con_move(1, 25);
    con_back_colour(colours.status_bg);
    con_clear_eol();

    const char* text = status_lines[n].data();
    std::size_t i = 0;
    while (text[i] != 0) {
        set_colours(colours.status_key_fg, colours.status_bg);
        while (text[i] != 0 && text[i] != '-' && text[i] != separator) con_putch(static_cast<unsigned char>(text[i++]));
        set_colours(colours.status_text_fg, colours.status_bg);
        // The '-' that ended the key is still unread, so "F1-Help" gives "F1" in key colours and
        // "-Help" in text colours.
        while (text[i] != 0) {
            const char c = text[i++];
            if (c == '|') break;
            if (c == separator) continue;
            con_putch(static_cast<unsigned char>(c));
        }
    }
    restore_window_state();
    // restore_window_state has just set the record's colours; the caller may have been using
    // others.
    con_set_attr(kept_attribute);
}

void reset_status_line_state() { status_line_on_screen = 255; }
