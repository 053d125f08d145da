// The SVG of a screen: backgrounds, glyph runs, escapes, code page 437 glyphs, lines drawn as
// shapes, the monochrome adapter's attributes and the cursor, each as exact SVG text.
#include "screen_svg.h"

#include <gtest/gtest.h>

#include <string>

using screens::Scheme;

namespace {

platform::ScreenSnapshot blank_screen()
{
    platform::ScreenSnapshot s;
    s.cursor_shape = 0x2000; // hidden
    return s;
}

void put(platform::ScreenSnapshot& s, int column, int row, std::string_view text, std::uint8_t attr)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        s.cells[static_cast<std::size_t>((row - 1) * 80 + column - 1) + i] = {static_cast<std::uint8_t>(text[i]), attr};
}

// The drawing between the fixed opening (svg, style, black background) and "</svg>".
std::string body(const platform::ScreenSnapshot& s, Scheme scheme)
{
    const std::string svg = screens::screen_svg(s, scheme);
    const std::string opening = "<rect width=\"100%\" height=\"100%\" fill=\"#000000\"/>\n";
    const auto start = svg.find(opening);
    const auto end = svg.rfind("</svg>\n");
    if (start == std::string::npos || end == std::string::npos || end + 7 != svg.size()) return "malformed: " + svg;
    return svg.substr(start + opening.size(), end - start - opening.size());
}

TEST(ScreenSvg, BlankScreenIsTheBlackBackgroundAlone)
{
    const std::string svg = screens::screen_svg(blank_screen(), Scheme::colour);
    EXPECT_EQ(
        svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"720\" height=\"400\" viewBox=\"0 0 720 400\">\n",
                  0),
        0u)
        << svg;
    EXPECT_EQ(body(blank_screen(), Scheme::colour), "");
}

TEST(ScreenSvg, CellsInColour)
{
    struct Case {
        const char* what;
        int column, row;
        std::string text;
        std::uint8_t attr;
        std::string expected;
    };
    const Case cases[] = {
        {"yellow on blue", 1, 1, "A", 0x1E,
         "<rect x=\"0\" y=\"0\" width=\"9\" height=\"16\" fill=\"#0000aa\"/>\n"
         "<text x=\"0\" y=\"12\" textLength=\"9\" lengthAdjust=\"spacingAndGlyphs\" fill=\"#ffff55\">A</text>\n"},
        {"one run of one style", 3, 2, "AB", 0x07,
         "<text x=\"18\" y=\"28\" textLength=\"18\" lengthAdjust=\"spacingAndGlyphs\" fill=\"#aaaaaa\">AB</text>\n"},
        {"a blank ends a run; the background spans it", 1, 25, "a b", 0x40,
         "<rect x=\"0\" y=\"384\" width=\"27\" height=\"16\" fill=\"#aa0000\"/>\n"
         "<text x=\"0\" y=\"396\" textLength=\"9\" lengthAdjust=\"spacingAndGlyphs\" fill=\"#000000\">a</text>\n"
         "<text x=\"18\" y=\"396\" textLength=\"9\" lengthAdjust=\"spacingAndGlyphs\" fill=\"#000000\">b</text>\n"},
        {"XML's characters escaped", 80, 1, "<", 0x0F,
         "<text x=\"711\" y=\"12\" textLength=\"9\" lengthAdjust=\"spacingAndGlyphs\" fill=\"#ffffff\">&lt;</text>\n"},
        {"code page 437 glyphs as UTF-8", 1, 1, "\x03\x1a\xe1", 0x02,
         "<text x=\"0\" y=\"12\" textLength=\"27\" lengthAdjust=\"spacingAndGlyphs\" fill=\"#00aa00\">"
         "\u2665\u2192\u00df</text>\n"},
        {"blinking", 1, 1, "!", 0x8E,
         "<text x=\"0\" y=\"12\" textLength=\"9\" lengthAdjust=\"spacingAndGlyphs\" fill=\"#ffff55\" "
         "class=\"blink\">!</text>\n"},
        {"byte 0 and 255 draw nothing", 1, 1, std::string("\0\xff", 2), 0x07, ""},
        {"a full block is a shape", 1, 1, "\xdb", 0x04, "<path fill=\"#aa0000\" d=\"M0 0h9v16h-9z\"/>\n"},
    };
    for (const Case& c : cases) {
        platform::ScreenSnapshot s = blank_screen();
        put(s, c.column, c.row, c.text, c.attr);
        EXPECT_EQ(body(s, Scheme::colour), c.expected) << c.what;
    }
}

TEST(ScreenSvg, SingleAndDoubleLinesMeetAsTheCharacterRomDrawsThem)
{
    struct Case {
        std::uint8_t ch;
        const char* d;
    };
    const Case cases[] = {
        {196, "M0 7h5v1h-5zM4 7h5v1h-5z"},                                     // ─
        {179, "M4 0h1v8h-1zM4 7h1v9h-1z"},                                     // │
        {218, "M4 7h1v9h-1zM4 7h5v1h-5z"},                                     // ┌
        {201, "M2 5h1v11h-1zM6 9h1v7h-1zM2 5h7v1h-7zM6 9h3v1h-3z"},            // ╔
        {186, "M2 0h1v8h-1zM6 0h1v8h-1zM2 7h1v9h-1zM6 7h1v9h-1z"},             // ║
        {199, "M2 0h1v8h-1zM6 0h1v8h-1zM2 7h1v9h-1zM6 7h1v9h-1zM6 7h3v1h-3z"}, // ╟: stops at the near line
        {213, "M4 5h1v11h-1zM4 5h5v1h-5zM4 9h5v1h-5z"},                        // ╒: reaches the far line
    };
    for (const Case& c : cases) {
        platform::ScreenSnapshot s = blank_screen();
        put(s, 1, 1, std::string(1, static_cast<char>(c.ch)), 0x07);
        EXPECT_EQ(body(s, Scheme::colour), std::string("<path fill=\"#aaaaaa\" d=\"") + c.d + "\"/>\n")
            << "character " << int(c.ch);
    }
}

TEST(ScreenSvg, MonochromeShowsTheAdaptersAttributes)
{
    struct Case {
        const char* what;
        std::uint8_t attr;
        std::string expected;
    };
    const Case cases[] = {
        {"normal", 0x07,
         "<text x=\"0\" y=\"12\" textLength=\"9\" lengthAdjust=\"spacingAndGlyphs\" fill=\"#aaaaaa\">M</text>\n"},
        {"bright", 0x0F,
         "<text x=\"0\" y=\"12\" textLength=\"9\" lengthAdjust=\"spacingAndGlyphs\" fill=\"#ffffff\">M</text>\n"},
        {"colours become normal", 0x0E,
         "<text x=\"0\" y=\"12\" textLength=\"9\" lengthAdjust=\"spacingAndGlyphs\" fill=\"#ffffff\">M</text>\n"},
        {"underline", 0x01,
         "<text x=\"0\" y=\"12\" textLength=\"9\" lengthAdjust=\"spacingAndGlyphs\" fill=\"#aaaaaa\" "
         "text-decoration=\"underline\">M</text>\n"},
        {"reverse", 0x70,
         "<rect x=\"0\" y=\"0\" width=\"9\" height=\"16\" fill=\"#aaaaaa\"/>\n"
         "<text x=\"0\" y=\"12\" textLength=\"9\" lengthAdjust=\"spacingAndGlyphs\" fill=\"#000000\">M</text>\n"},
        {"invisible", 0x00, ""},
    };
    for (const Case& c : cases) {
        platform::ScreenSnapshot s = blank_screen();
        put(s, 1, 1, "M", c.attr);
        EXPECT_EQ(body(s, Scheme::monochrome), c.expected) << c.what;
    }
}

TEST(ScreenSvg, ShownCursorIsItsScanLinesHiddenCursorNothing)
{
    platform::ScreenSnapshot s = blank_screen();
    s.cursor_column = 3;
    s.cursor_row = 2;
    s.cursor_shape = 0x0607;
    EXPECT_EQ(body(s, Scheme::colour),
              "<rect x=\"18\" y=\"28\" width=\"9\" height=\"4\" fill=\"#aaaaaa\" class=\"blink\"/>\n");
    s.cursor_shape = 0x2607;
    EXPECT_EQ(body(s, Scheme::colour), "");
}

} // namespace
