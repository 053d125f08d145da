// The code page 437 glyphs the screens draw: their Unicode characters and ASCII stand-ins.
#include "platform/terminal/glyphs.h"

#include <gtest/gtest.h>

namespace {

using platform::terminal::ascii_fallback;
using platform::terminal::build_glyph_table;
using platform::terminal::cp437_from_unicode;
using platform::terminal::cp437_unicode;

struct Glyph {
    int ch;
    char32_t unicode;
    char ascii;
};

// Every special glyph the system draws.
constexpr Glyph drawn[] = {
    {196, U'\u2500', '-'}, {179, U'\u2502', '|'}, {218, U'\u250C', '+'}, {191, U'\u2510', '+'},
    {192, U'\u2514', '+'}, {217, U'\u2518', '+'}, {195, U'\u251C', '+'}, {180, U'\u2524', '+'},
    {194, U'\u252C', '+'}, {193, U'\u2534', '+'}, {197, U'\u253C', '+'}, {220, U'\u2584', '_'},
    {223, U'\u2580', '~'}, {249, U'\u2219', '.'}, {18, U'\u2195', '^'},  {29, U'\u2194', '<'},
};

TEST(Glyphs, DrawnGlyphsMapToUnicodeAndAscii)
{
    for (const Glyph& g : drawn) {
        SCOPED_TRACE(g.ch);
        EXPECT_EQ(cp437_unicode(static_cast<std::uint8_t>(g.ch)), g.unicode);
        EXPECT_EQ(ascii_fallback(static_cast<std::uint8_t>(g.ch)), g.ascii);
    }
}

TEST(Glyphs, PrintableAsciiIsItselfBothWays)
{
    for (int ch = 32; ch < 127; ++ch) {
        SCOPED_TRACE(ch);
        EXPECT_EQ(cp437_unicode(static_cast<std::uint8_t>(ch)), static_cast<char32_t>(ch));
        EXPECT_EQ(ascii_fallback(static_cast<std::uint8_t>(ch)), static_cast<char>(ch));
    }
}

// No byte reaches the terminal as a control code, in either table.
TEST(Glyphs, NoByteBecomesAControlCode)
{
    for (int ch = 0; ch < 256; ++ch) {
        SCOPED_TRACE(ch);
        const char32_t u = cp437_unicode(static_cast<std::uint8_t>(ch));
        EXPECT_FALSE(u < 32 || (u >= 127 && u < 160)) << "U+" << std::hex << static_cast<unsigned>(u);
        const char a = ascii_fallback(static_cast<std::uint8_t>(ch));
        EXPECT_TRUE(a >= 32 && a < 127) << static_cast<int>(a);
    }
    EXPECT_EQ(cp437_unicode(0), U' ');
    EXPECT_EQ(cp437_unicode(127), U'\u2302');
}

TEST(Glyphs, TypedUnicodeFindsItsByte)
{
    EXPECT_EQ(cp437_from_unicode(U'\u00E9'), 130); // é
    EXPECT_EQ(cp437_from_unicode(U'\u00FC'), 129); // ü
    EXPECT_EQ(cp437_from_unicode(U'a'), 'a');
    EXPECT_FALSE(cp437_from_unicode(U'\u20AC').has_value()); // € is not in code page 437
    EXPECT_FALSE(cp437_from_unicode(U'\u263A').has_value()); // glyphs below 32 are not typed
}

TEST(Glyphs, TableUsesAsciiOutsideUtf8AndForWideGlyphs)
{
    const auto narrow = [](char32_t) { return 1; };
    const auto unicode = build_glyph_table(true, +narrow);
    const auto ascii = build_glyph_table(false, +narrow);
    for (const Glyph& g : drawn) {
        SCOPED_TRACE(g.ch);
        EXPECT_EQ(unicode[g.ch], g.unicode);
        EXPECT_EQ(ascii[g.ch], static_cast<char32_t>(g.ascii));
    }
    // A glyph the terminal's width table does not know (-1) or draws wide (2) is replaced.
    const auto box_unknown = [](char32_t u) { return u == U'\u2500' ? -1 : u == U'\u2219' ? 2 : 1; };
    const auto mixed = build_glyph_table(true, +box_unknown);
    EXPECT_EQ(mixed[196], U'-');
    EXPECT_EQ(mixed[249], U'.');
    EXPECT_EQ(mixed[179], U'\u2502');
    EXPECT_EQ(mixed['A'], U'A');
}

} // namespace
