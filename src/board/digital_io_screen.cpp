// The port-direction action of the PPI menu and the live digital I/O screen with its byte editor.
#include "board/digital_io_screen.h"

#include "board/pin_screen.h"
#include "board/registers.h"
#include "help/help_topics.h"
#include "help/help_viewer.h"
#include "menu/menu.h"
#include "platform/cp437_chars.h"
#include "platform/pc_keys.h"
#include "platform/platform.h"
#include "ui/colours.h"
#include "ui/message_box.h"
#include "ui/status_line.h"
#include "ui/windows.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

bool output_panel_shown = false;
std::int16_t output_panel_x = 0, output_panel_y = 0;

namespace {

constexpr std::uint8_t status_with_output = 5;
constexpr std::uint8_t status_inputs_only = 10;

struct PanelPlace {
    int x, y;
};
constexpr std::array<PanelPlace, 3> port_panels{{{44, 2}, {44, 10}, {44, 18}}};
constexpr PanelPlace output_panel{10, 10};

char port_letter(int port) { return static_cast<char>('A' + port); }

// The frame, the inner grid and its junctions; a title (if any) goes on the title row before the
// inner area becomes the active window.
void draw_panel(int x, int y, const char* title)
{
    con_back_colour(colours.panel_bg);
    con_text_colour(colours.panel_fg);
    draw_frame(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(x + 25),
               static_cast<std::int16_t>(y + 6));
    draw_hline(x + 1, y + 4, 24);
    draw_vline(x + 10, y + 3, 3);
    put_at(x + 10, y + 4, cp437::cross);
    put_at(x + 10, y + 2, cp437::tee_down);
    put_at(x + 10, y + 6, cp437::tee_up);
    put_at(x, y + 4, cp437::tee_right);
    put_at(x + 25, y + 4, cp437::tee_left);
    if (title) {
        con_move(x + 6, y + 1);
        con_printf("%s", title);
    }
    con_window(x + 1, y + 3, x + 24, y + 6);
    con_move(2, 1);
    con_printf("Binary");
    con_move(2, 3);
    con_printf("Decimal");
}

const char* mode_text(PortMode mode)
{
    switch (mode) {
    case PortMode::OUTPUT: return " OUTPUT";
    case PortMode::INPUT: return " INPUT";
    default: return " LOCKED";
    }
}

// The edited byte and the bit under the cursor while one run of the screen lasts.
struct Editor {
    std::uint8_t byte = 0;
    std::int8_t bit = 0;
    bool writing = false;
    bool leave = false;
};

void handle_extended_key(Editor& editor, int scan)
{
    switch (scan) {
    case pc_key::f1: show_help(); break;
    case pc_key::f5: show_connector(); break;
    case pc_key::left: ++editor.bit; break;
    case pc_key::right: --editor.bit; break;
    case pc_key::alt_f1: show_last_help(); break;
    default: break;
    }
    // Closing a sub-screen brings back the push-only record's colours 0 on 0; the edited byte
    // is redrawn with the text colour alone, so its panel background is set again first.
    if (scan == pc_key::f5 || scan == pc_key::f1 || scan == pc_key::alt_f1) con_back_colour(colours.panel_bg);
    if (editor.bit > 7) editor.bit = 0;
    if (editor.bit < 0) editor.bit = 7;
    show_output_byte(editor.bit, editor.byte);
}

void handle_key(Editor& editor, int key)
{
    const std::uint8_t mask = static_cast<std::uint8_t>(bit_masks[static_cast<std::size_t>(editor.bit)]);
    switch (key) {
    case 0: handle_extended_key(editor, con_getkey()); return;
    case pc_key::esc: editor.leave = true; return;
    case pc_key::space:
        editor.byte = static_cast<std::uint8_t>(editor.byte ^ mask);
        show_output_byte(editor.bit, editor.byte);
        return;
    case '0':
        editor.byte = static_cast<std::uint8_t>(editor.byte & ~mask);
        show_output_byte(editor.bit, editor.byte);
        return;
    case '1':
        editor.byte = static_cast<std::uint8_t>(editor.byte | mask);
        show_output_byte(editor.bit, editor.byte);
        return;
    case 'A':
    case 'B':
    case 'C':
        if (editor.writing) write_output_byte(key - 'A', editor.byte);
        return;
    case 'a':
    case 'b':
    case 'c':
        if (editor.writing) write_output_byte(key - 'a', editor.byte);
        return;
    default: return;
    }
}

} // namespace

void toggle_port_direction()
{
    const int p = activating_item;
    const PortMode mode = port_modes[static_cast<std::size_t>(p)];
    if (mode == PortMode::LOCKED_OUTPUT || mode == PortMode::LOCKED_INPUT) {
        show_error("The status of this port cannot be changed.");
        return;
    }
    const bool to_output = mode == PortMode::INPUT;
    port_modes[static_cast<std::size_t>(p)] = to_output ? PortMode::OUTPUT : PortMode::INPUT;
    // Rewritten in place; the bound is the item's own text, which the new one always fills.
    char* text = running_menu->item_texts[p];
    std::snprintf(text, std::strlen(text) + 1, to_output ? " Port %c     OUT" : " Port %c      IN", port_letter(p));
}

void write_output_byte(int port, std::uint8_t value)
{
    char message[50];
    switch (port_modes[static_cast<std::size_t>(port)]) {
    case PortMode::OUTPUT: ppi_write(port, value); return;
    case PortMode::INPUT: std::snprintf(message, sizeof message, "Port %c is INPUT.", port_letter(port)); break;
    default: std::snprintf(message, sizeof message, "Port %c is LOCKED.", port_letter(port)); break;
    }
    show_error(message);
}

void draw_port_panel(int x, int y) { draw_panel(x, y, nullptr); }

void draw_port_label(int port)
{
    con_window(1, 1, 80, 25);
    con_move(48, 8 * port + 3);
    con_printf("Port %c:", port_letter(port));
    con_printf("%s", mode_text(port_modes[static_cast<std::size_t>(port)]));
}

void show_port_value(int port)
{
    con_window(1, 1, 80, 25);
    set_colours(colours.value_fg, colours.panel_bg);
    const std::uint8_t value = port_modes[static_cast<std::size_t>(port)] == PortMode::INPUT
                                   ? ppi_read(port)
                                   : port_values[static_cast<std::size_t>(port)];
    char digits[9];
    format_binary(value, 8, digits);
    con_move(56, 8 * port + 7);
    con_printf("%-4d", value);
    con_move(56, 8 * port + 5);
    con_printf("%s", digits);
}

void draw_output_panel(int x, int y)
{
    output_panel_shown = true;
    output_panel_x = static_cast<std::int16_t>(x);
    output_panel_y = static_cast<std::int16_t>(y);
    draw_panel(x, y, "Output Byte");
}

void show_output_byte(int bit, std::uint8_t value)
{
    if (!output_panel_shown) return;
    con_text_colour(colours.value_fg);
    char digits[9];
    format_binary(value, 8, digits);
    con_window(output_panel_x + 1, output_panel_y + 3, output_panel_x + 24, output_panel_y + 6);
    con_move(12, 1);
    con_printf("%s", digits);
    con_move(12, 3);
    con_printf("%-4d", value);
    set_colours(colours.bit_cursor_fg, colours.bit_cursor_bg);
    con_move(19 - bit, 1);
    con_putch(digits[7 - bit]);
}

void digital_io()
{
    const std::int16_t saved_help_context = help_context;
    help_context = help_topic::digital_io_screen;
    output_panel_shown = false;
    Editor editor;

    push_window(10, 2, 79, 24);
    configure_ppi(port_modes[0], port_modes[1], port_modes[2]);

    for (int port = 0; port < 3; ++port) {
        draw_port_panel(port_panels[static_cast<std::size_t>(port)].x, port_panels[static_cast<std::size_t>(port)].y);
        draw_port_label(port);
    }

    // Only a port the user may write to counts; a locked output does not.
    editor.writing = std::find(port_modes.begin(), port_modes.end(), PortMode::OUTPUT) != port_modes.end();
    if (editor.writing) {
        draw_output_panel(output_panel.x, output_panel.y);
        show_status_line(status_with_output);
    } else {
        show_status_line(status_inputs_only);
    }
    show_output_byte(0, 0);

    // The live loop: each pass takes a waiting key, then reads and shows the ports, then sleeps
    // until a key comes or the next reading of the lines is due, whichever is first. Readings are
    // due on a fixed beat, so a key's pass in between does not put the next one off.
    std::int64_t due = clock_ns();
    while (!editor.leave) {
        if (con_key_ready()) handle_key(editor, con_getkey());
        show_port_value(0);
        show_port_value(1);
        show_port_value(2);
        if (editor.leave) continue;
        const std::int64_t now = clock_ns();
        if (due <= now) due += ((now - due) / live_pass_period_ns + 1) * live_pass_period_ns;
        con_wait_key(due - now);
    }

    help_context = saved_help_context;
    pop_window();
}

void reset_digital_io_state()
{
    output_panel_shown = false;
    output_panel_x = 0;
    output_panel_y = 0;
}
