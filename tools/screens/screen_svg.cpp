// The SVG picture of a screen: one background rectangle per run of equal background in a row,
// one text element per run of equal style, glyphs through the display's code page 437 table.
#include "screen_svg.h"

#include "platform/cp437.h"
#include "platform/terminal/cell_style.h"
#include "platform/terminal/glyphs.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

namespace screens {

namespace {

// The text mode palette, PC colour order (blue is 1, red is 4; 6 is brown).
constexpr std::array<const char*, 16> palette{
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
};

bool is_line_art(std::uint8_t ch);

// How one cell looks, whatever the scheme.
struct Look {
    const char* fg;
    const char* bg;
    bool underline = false;
    bool blink = false;
    bool hidden = false; // nothing of the glyph is seen
    bool operator==(const Look&) const = default;
};

Look look_of(std::uint8_t attr, Scheme scheme)
{
    if (scheme == Scheme::colour) {
        Look look{palette[attr & 0x0F], palette[(attr >> 4) & 0x07]};
        look.blink = (attr & 0x80) != 0;
        return look;
    }
    const auto style = platform::terminal::cell_style(attr, platform::terminal::ColourMode::monochrome);
    Look look{style.bold ? palette[15] : palette[7], palette[0]};
    if (style.reverse) look = Look{palette[0], palette[7]};
    look.underline = style.underline;
    look.blink = style.blink;
    look.hidden = style.blank;
    return look;
}

void append_utf8(std::string& out, char32_t u)
{
    if (u < 0x80) {
        out.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (u >> 6)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (u >> 12)));
        out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
}

// The glyph as SVG text: XML's own characters escaped; a blank (0, space, 255) is no glyph,
// and the lines and blocks are drawn as shapes instead (see line_art).
bool append_glyph(std::string& out, std::uint8_t ch)
{
    if (is_line_art(ch)) return false;
    const char32_t u = platform::terminal::cp437_unicode(ch);
    switch (u) {
    case U' ':
    case 0x00A0: return false;
    case U'&': out += "&amp;"; return true;
    case U'<': out += "&lt;"; return true;
    case U'>': out += "&gt;"; return true;
    default: append_utf8(out, u); return true;
    }
}

std::string number(int n) { return std::to_string(n); }

// The box-drawing characters 179 to 218 as arms from the cell's centre: weight 0 none,
// 1 single, 2 double, for up, right, down and left.
struct Arms {
    std::uint8_t up, right, down, left;
};
constexpr std::array<Arms, 40> box_arms{{
    {1, 0, 1, 0}, {1, 0, 1, 1}, {1, 0, 1, 2}, {2, 0, 2, 1}, {0, 0, 2, 1}, {0, 0, 1, 2}, {2, 0, 2, 2}, {2, 0, 2, 0},
    {0, 0, 2, 2}, {2, 0, 0, 2}, {2, 0, 0, 1}, {1, 0, 0, 2}, {0, 0, 1, 1}, {1, 1, 0, 0}, {1, 1, 0, 1}, {0, 1, 1, 1},
    {1, 1, 1, 0}, {0, 1, 0, 1}, {1, 1, 1, 1}, {1, 2, 1, 0}, {2, 1, 2, 0}, {2, 2, 0, 0}, {0, 2, 2, 0}, {2, 2, 0, 2},
    {0, 2, 2, 2}, {2, 2, 2, 0}, {0, 2, 0, 2}, {2, 2, 2, 2}, {1, 2, 0, 2}, {2, 1, 0, 1}, {0, 2, 1, 2}, {0, 1, 2, 1},
    {2, 1, 0, 0}, {1, 2, 0, 0}, {0, 2, 1, 0}, {0, 1, 2, 0}, {2, 1, 2, 1}, {1, 2, 1, 2}, {1, 0, 0, 1}, {0, 1, 1, 0},
}};
constexpr std::uint8_t first_box = 179, last_box = 218;
static_assert(box_arms.size() == last_box - first_box + 1, "one entry per line character");

bool is_line_art(std::uint8_t ch) { return (ch >= 176 && ch <= 178) || (ch >= first_box && ch <= 223); }

void append_rect(std::string& d, int x, int y, int width, int height)
{
    if (width <= 0 || height <= 0) return;
    d += "M" + number(x) + " " + number(y) + "h" + number(width) + "v" + number(height) + "h-" + number(width) + "z";
}

// How far a line of an arm reaches past the cell's centre (negative: short of it), so that
// single and double lines meet as the character ROM draws them. side: the weight of the
// perpendicular arm on this line's side of a double arm (0 for a single arm).
int reach(int weight, bool opposite, int side, int across_most, bool across_both)
{
    if (weight == 1) {
        if (opposite || across_most < 2) return 0;
        return across_both ? -2 : 2; // meet the near line of a double that goes on, else the far
    }
    if (side == 2) return -2;
    if (opposite || across_most < 2) return 0;
    return 2;
}

// One box-drawing character as rectangles, one pixel thick, double lines two apart.
void append_box(std::string& d, int x, int y, const Arms& a)
{
    const int cx = x + 4, cy = y + 7, right = x + cell_width, bottom = y + cell_height;
    const int across_v = std::max(a.left, a.right), across_h = std::max(a.up, a.down);
    const bool both_v = a.left && a.right, both_h = a.up && a.down;
    // Each arm's lines: offsets across the arm, and for a double arm the weight of the
    // perpendicular arm on each line's side.
    auto lines = [](int weight, int minus_side, int plus_side, auto draw) {
        if (weight == 1) draw(0, 0);
        if (weight == 2) draw(-2, minus_side), draw(2, plus_side);
    };
    lines(a.up, a.left, a.right, [&](int o, int side) {
        append_rect(d, cx + o, y, 1, cy + reach(a.up, a.down, side, across_v, both_v) - y + 1);
    });
    lines(a.down, a.left, a.right, [&](int o, int side) {
        const int top = cy - reach(a.down, a.up, side, across_v, both_v);
        append_rect(d, cx + o, top, 1, bottom - top);
    });
    lines(a.left, a.up, a.down, [&](int o, int side) {
        append_rect(d, x, cy + o, cx + reach(a.left, a.right, side, across_h, both_h) - x + 1, 1);
    });
    lines(a.right, a.up, a.down, [&](int o, int side) {
        const int start = cx - reach(a.right, a.left, side, across_h, both_h);
        append_rect(d, start, cy + o, right - start, 1);
    });
}

// The shades (176-178), lines (179-218) and blocks (219-223) of one cell.
void append_line_art(std::string& d, std::string& shades, int x, int y, std::uint8_t ch, const char* fg)
{
    switch (ch) {
    case 219: append_rect(d, x, y, cell_width, cell_height); return;
    case 220: append_rect(d, x, y + cell_height / 2, cell_width, cell_height / 2); return;
    case 221: append_rect(d, x, y, cell_width / 2 + 1, cell_height); return;
    case 222: append_rect(d, x + cell_width / 2 + 1, y, cell_width / 2, cell_height); return;
    case 223: append_rect(d, x, y, cell_width, cell_height / 2); return;
    case 176:
    case 177:
    case 178: {
        static constexpr std::array<const char*, 3> opacity{"0.25", "0.5", "0.75"};
        shades += "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(cell_width) +
                  "\" height=\"" + number(cell_height) + "\" fill=\"" + fg + "\" fill-opacity=\"" +
                  opacity[static_cast<std::size_t>(ch - 176)] + "\"/>\n";
        return;
    }
    default: append_box(d, x, y, box_arms[static_cast<std::size_t>(ch - first_box)]); return;
    }
}

// Every line-art cell as one path per colour (in palette order, so the bytes never vary).
void append_line_arts(std::string& out, const platform::ScreenSnapshot& screen, Scheme scheme)
{
    std::array<std::string, 16> paths;
    std::string shades;
    for (int row = 1; row <= platform::screen_rows; ++row)
        for (int column = 1; column <= platform::screen_columns; ++column) {
            const platform::Cell& cell = screen.at(column, row);
            const Look look = look_of(cell.attr, scheme);
            if (!is_line_art(cell.ch) || look.hidden) continue;
            std::size_t colour = 0;
            while (palette[colour] != look.fg) ++colour;
            append_line_art(paths[colour], shades, (column - 1) * cell_width, (row - 1) * cell_height, cell.ch,
                            look.fg);
        }
    for (std::size_t colour = 0; colour < paths.size(); ++colour)
        if (!paths[colour].empty())
            out += std::string("<path fill=\"") + palette[colour] + "\" d=\"" + paths[colour] + "\"/>\n";
    out += shades;
}

void append_backgrounds(std::string& out, const platform::ScreenSnapshot& screen, Scheme scheme)
{
    for (int row = 1; row <= platform::screen_rows; ++row) {
        int column = 1;
        while (column <= platform::screen_columns) {
            const char* bg = look_of(screen.at(column, row).attr, scheme).bg;
            int end = column + 1;
            while (end <= platform::screen_columns && look_of(screen.at(end, row).attr, scheme).bg == bg) ++end;
            if (bg != palette[0])
                out += "<rect x=\"" + number((column - 1) * cell_width) + "\" y=\"" + number((row - 1) * cell_height) +
                       "\" width=\"" + number((end - column) * cell_width) + "\" height=\"" + number(cell_height) +
                       "\" fill=\"" + bg + "\"/>\n";
            column = end;
        }
    }
}

// A run of glyphs of one look; textLength holds each glyph to its cell whatever the font.
void append_text_run(std::string& out, int column, int row, int cells, const Look& look, const std::string& glyphs)
{
    out += "<text x=\"" + number((column - 1) * cell_width) + "\" y=\"" + number((row - 1) * cell_height + 12) +
           "\" textLength=\"" + number(cells * cell_width) + "\" lengthAdjust=\"spacingAndGlyphs\" fill=\"" + look.fg +
           "\"";
    if (look.underline) out += " text-decoration=\"underline\"";
    if (look.blink) out += " class=\"blink\"";
    out += ">" + glyphs + "</text>\n";
}

void append_texts(std::string& out, const platform::ScreenSnapshot& screen, Scheme scheme)
{
    for (int row = 1; row <= platform::screen_rows; ++row) {
        int column = 1;
        while (column <= platform::screen_columns) {
            const platform::Cell& first = screen.at(column, row);
            const Look look = look_of(first.attr, scheme);
            std::string glyphs;
            if (look.hidden || !append_glyph(glyphs, first.ch)) {
                ++column;
                continue;
            }
            // The run goes on over glyphs of the same look; blanks end it, so each run starts
            // where its first glyph is.
            int end = column + 1;
            while (end <= platform::screen_columns) {
                const platform::Cell& next = screen.at(end, row);
                if (!(look_of(next.attr, scheme) == look)) break;
                std::string more;
                if (!append_glyph(more, next.ch)) break;
                glyphs += more;
                ++end;
            }
            append_text_run(out, column, row, end - column, look, glyphs);
            column = end;
        }
    }
}

// The cursor as the adapter draws it: scan lines start to end of the 8 of a cell, doubled.
void append_cursor(std::string& out, const platform::ScreenSnapshot& screen, Scheme scheme)
{
    if (screen.cursor_shape & 0x2000) return;
    const int start = (screen.cursor_shape >> 8) & 0x1F, end = screen.cursor_shape & 0x1F;
    if (start > end || start > 7) return;
    const int last = end > 7 ? 7 : end;
    const int column = screen.cursor_column, row = screen.cursor_row;
    if (column < 1 || column > platform::screen_columns || row < 1 || row > platform::screen_rows) return;
    out += "<rect x=\"" + number((column - 1) * cell_width) + "\" y=\"" + number((row - 1) * cell_height + 2 * start) +
           "\" width=\"" + number(cell_width) + "\" height=\"" + number(2 * (last - start + 1)) + "\" fill=\"" +
           look_of(screen.at(column, row).attr, scheme).fg + "\" class=\"blink\"/>\n";
}

} // namespace

std::string screen_svg(const platform::ScreenSnapshot& screen, Scheme scheme)
{
    const int width = platform::screen_columns * cell_width, height = platform::screen_rows * cell_height;
    std::string out;
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width) + "\" height=\"" + number(height) +
           "\" viewBox=\"0 0 " + number(width) + " " + number(height) + "\">\n";
    out += "<style>text{font-family:\"DejaVu Sans Mono\",\"Liberation Mono\",Consolas,monospace;font-size:15px;"
           "white-space:pre}.blink{animation:blink 1.07s steps(1) infinite}"
           "@keyframes blink{50%{opacity:0}}</style>\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"#000000\"/>\n";
    append_backgrounds(out, screen, scheme);
    append_line_arts(out, screen, scheme);
    append_texts(out, screen, scheme);
    append_cursor(out, screen, scheme);
    out += "</svg>\n";
    return out;
}

} // namespace screens
