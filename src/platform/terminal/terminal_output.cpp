// The terminal's output on ncursesw: colours chosen for what the terminal can show, the
// console's cells drawn where they changed, the cursor, the "too small" notice and the frame
// left behind on the way out.
#include "platform/terminal/terminal_parts.h"

#include "platform/console_buffer.h"
#include "platform/terminal/cell_style.h"
#include "platform/terminal/glyphs.h"
#include "platform/terminal/size_notice.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>
#include <wchar.h>

#include <ncursesw/curses.h>

namespace platform::terminal::parts {

namespace {

constexpr std::uint16_t cursor_off_bit = 0x2000; // the CRT controller's cursor-disable bit

int glyph_width(char32_t u) { return ::wcwidth(static_cast<wchar_t>(u)); }

// The terminal takes RGB values for colours (ncurses reads RGB as a flag, number or string).
bool takes_rgb()
{
    return tigetflag(const_cast<char*>("RGB")) > 0 || tigetnum(const_cast<char*>("RGB")) > 0 || has_capability("RGB") ||
           COLORS >= 0x1000000;
}

// A PC colour's RGB value as this terminal draws it. Some direct types keep the values below
// 16 or 256 as palette indexes: a value there that is not black gets 1 in its red, which
// nobody can see, so that it is drawn as RGB too.
int rgb_colour(int rgb)
{
    const char* setaf = tigetstr(const_cast<char*>("setaf"));
    if (rgb == 0 || !setaf || setaf == reinterpret_cast<char*>(-1)) return rgb;
    const char* drawn = tiparm(setaf, rgb);
    const bool as_rgb = drawn && (std::strstr(drawn, "38;2;") || std::strstr(drawn, "38:2:"));
    return as_rgb ? rgb : rgb | 0x010000;
}

// Gives the adapter detect_display reports.
int set_up_colours()
{
    tty.colour_mode = ColourMode::monochrome;
    if (!has_colors() || start_color() == ERR) return 7;
    if (takes_rgb() && COLOR_PAIRS > last_pair(ColourMode::direct)) {
        tty.colour_mode = ColourMode::direct;
    } else if (COLORS >= 16 && COLOR_PAIRS > last_pair(ColourMode::colour16)) {
        tty.colour_mode = ColourMode::colour16;
    } else if (COLORS >= 8 && COLOR_PAIRS > last_pair(ColourMode::colour8)) {
        tty.colour_mode = ColourMode::colour8;
        assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    } else {
        return 7;
    }
    for (int pair = 1; pair <= last_pair(tty.colour_mode); ++pair) {
        int fg = 0, bg = 0;
        if (!pair_colours(pair, tty.colour_mode, fg, bg)) continue;
        if (tty.colour_mode == ColourMode::direct) init_extended_pair(pair, rgb_colour(fg), rgb_colour(bg));
        else init_pair(static_cast<short>(pair), static_cast<short>(fg), static_cast<short>(bg));
    }
    return 3;
}

void put_cell(int column, int row, const Cell& cell)
{
    const CellStyle style = cell_style(cell.attr, tty.colour_mode);
    attr_t attrs = A_NORMAL;
    if (style.bold) attrs |= A_BOLD;
    if (style.blink) attrs |= A_BLINK;
    if (style.underline) attrs |= A_UNDERLINE;
    if (style.reverse) attrs |= A_REVERSE;
    const wchar_t text[2] = {style.blank ? L' ' : static_cast<wchar_t>(tty.glyphs[cell.ch]), L'\0'};
    cchar_t c;
    setcchar(&c, text, attrs, style.pair, nullptr);
    // The bottom-right cell reports an error although it is drawn; nothing scrolls.
    mvadd_wch(row - 1, column - 1, &c);
}

void set_cursor(Display& d, bool visible, int column, int row)
{
    if (d.cursor_shown != (visible ? 1 : 0)) {
        curs_set(visible ? 1 : 0);
        leaveok(stdscr, visible ? FALSE : TRUE);
        d.cursor_shown = visible ? 1 : 0;
    }
    if (visible) move(row - 1, column - 1);
}

} // namespace

bool has_capability(const char* name)
{
    const char* s = tigetstr(const_cast<char*>(name));
    return s && s != reinterpret_cast<char*>(-1) && *s;
}

int set_up_output(bool utf8)
{
    const int adapter = set_up_colours();
    tty.glyphs = build_glyph_table(utf8, glyph_width);
    tty.alternate_screen = has_capability("smcup");
    return adapter;
}

void flush_output()
{
    if (tty.frame_fd < 0) return; // curses writes to the tty itself
    static std::vector<char> frame(tty.frame_room);
    // One read takes all: the pipe holds no more than its room, and a frame fits in it.
    ssize_t got;
    do got = ::read(tty.frame_fd, frame.data(), frame.size());
    while (got < 0 && errno == EINTR);
    for (std::size_t at = 0; got > 0 && at < static_cast<std::size_t>(got);) {
        const ssize_t n = ::write(tty.fd, frame.data() + at, static_cast<std::size_t>(got) - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // the terminal has gone: its hang-up is seen by poll
        at += static_cast<std::size_t>(n);
    }
}

std::string input_modes_off()
{
    // X10, normal, button, any-event mouse; its UTF-8, SGR and urxvt coordinates; focus
    // events; bracketed paste; then the kitty keyboard flags all cleared.
    return "\033[?9l\033[?1000l\033[?1002l\033[?1003l\033[?1005l\033[?1006l\033[?1015l"
           "\033[?1004l\033[?2004l\033[=0;1u";
}

std::string reset_string()
{
    std::string reset = input_modes_off();
    for (const char* name : {"sgr0", "rmkx", "cnorm", "rmcup"}) {
        const char* s = tigetstr(const_cast<char*>(name));
        if (s && s != reinterpret_cast<char*>(-1)) reset += s;
    }
    return reset == input_modes_off() ? reset + "\033[0m\033[?25h\033[?1049l" : reset;
}

void draw(Display& d)
{
    if (LINES < screen_rows || COLS < screen_columns) {
        if (!d.notice || d.full) {
            erase();
            attrset(A_NORMAL);
            const std::vector<std::string> notice = size_notice_lines(COLS, LINES);
            for (std::size_t row = 0; row < notice.size(); ++row)
                mvaddstr(static_cast<int>(row), 0,
                         notice[row].c_str()); // the last cell reports an error, drawn all the same
            set_cursor(d, false, 1, 1);
            refresh();
            flush_output();
        }
        d.notice = true;
        d.full = false;
        d.shown.generation = console_generation();
        return;
    }
    if (d.notice) {
        d.notice = false;
        d.full = true;
    }
    console_snapshot(d.next);
    if (d.full) erase();
    for (int row = 1; row <= screen_rows; ++row)
        for (int column = 1; column <= screen_columns; ++column) {
            const Cell& cell = d.next.at(column, row);
            if (d.full || !(cell == d.shown.at(column, row))) put_cell(column, row, cell);
        }
    set_cursor(d, (d.next.cursor_shape & cursor_off_bit) == 0, d.next.cursor_column, d.next.cursor_row);
    refresh();
    flush_output();
    d.shown = d.next;
    d.full = false;
}

void apply_resize(Display& d)
{
    winsize size{};
    if (ioctl(tty.fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resize_term(size.ws_row, size.ws_col); // no KEY_RESIZE pushed back: we know already
    clearok(curscr, TRUE);
    d.full = true;
}

// Without an alternate screen: the final frame drawn, and its cursor remembered for after
// endwin, which would leave the cursor on the last row.
void draw_final_frame(Display& d)
{
    if (tty.alternate_screen || LINES < screen_rows || COLS < screen_columns) return;
    d.full = true;
    draw(d);
    tty.final_cursor_row = d.next.cursor_row;
    tty.final_cursor_column = d.next.cursor_column;
}

// As draw_final_frame for a way out that does not pass exit_program: the screen cleared.
void draw_cleared_frame()
{
    if (tty.alternate_screen) return;
    attrset(A_NORMAL);
    erase();
    curs_set(1);
    move(0, 0);
    refresh();
    flush_output();
    tty.final_cursor_row = tty.final_cursor_column = 1;
}

} // namespace platform::terminal::parts
