// Message boxes: a framed box centred on rows 10 to 14 in the error colours, with the error
// beep, that waits for Esc and then gives the screen back as it was.
#include "ui/message_box.h"

#include "platform/platform.h"
#include "timing/timing.h"
#include "ui/colours.h"
#include "ui/status_line.h"
#include "ui/windows.h"

#include <cstdint>
#include <cstring>

void message_box(const char* title, const char* message)
{
    const int width = static_cast<int>(std::strlen(message)) + 6;
    const int left = 40 - width / 2;
    open_framed_window(static_cast<std::uint8_t>(left), 10, static_cast<std::uint8_t>(left + width), 14,
                       colours.error_fg, colours.error_bg, title);
    show_status_line(8);
    set_colours(colours.error_fg, colours.error_bg);
    con_move(1, 1);
    con_printf("  %s", message);
    error_beep();
    while (con_getkey() != 27) {}
    pop_window();
}

void show_error(const char* message) { message_box("Error", message); }
