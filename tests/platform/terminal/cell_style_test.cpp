// PC attribute bytes to colour pairs and video attributes on 16-colour, 8-colour and
// monochrome terminals.
#include "platform/terminal/cell_style.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using platform::terminal::ansi_colour;
using platform::terminal::cell_style;
using platform::terminal::CellStyle;
using platform::terminal::ColourMode;
using platform::terminal::last_pair;
using platform::terminal::pair_colours;

TEST(CellStyle, PcColoursInAnsiOrder)
{
    // PC: 0 black 1 blue 2 green 3 cyan 4 red 5 magenta 6 brown 7 grey, +8 bright.
    // ANSI: 0 black 1 red 2 green 3 yellow 4 blue 5 magenta 6 cyan 7 white.
    const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(ansi_colour(pc), expected[pc]) << "PC colour " << pc;
}

struct Case {
    std::uint8_t attr;
    int fg, bg; // ANSI, as the terminal is to show them
    bool bold, blink;
};

// Every attribute's pair really carries its colours, in both colour modes.
TEST(CellStyle, EveryAttributeGetsItsColours)
{
    for (const ColourMode mode : {ColourMode::colour16, ColourMode::colour8}) {
        std::set<int> pairs;
        for (int attr = 0; attr < 256; ++attr) {
            SCOPED_TRACE(::testing::Message() << "attr 0x" << std::hex << attr << " mode " << static_cast<int>(mode));
            const CellStyle s = cell_style(static_cast<std::uint8_t>(attr), mode);
            const int pc_fg = attr & 15, pc_bg = (attr >> 4) & 7;
            const bool eight = mode == ColourMode::colour8;
            int fg = -1, bg = -1;
            if (s.pair == 0) {
                ASSERT_TRUE(eight) << "pair 0 is the terminal's default with 16 colours";
                fg = 7, bg = 0; // assume_default_colors(white, black)
            } else {
                ASSERT_TRUE(pair_colours(s.pair, mode, fg, bg));
                ASSERT_LE(s.pair, last_pair(mode));
            }
            // 8 colours: a bright colour on its own dim one takes black or grey instead.
            const bool collapsed = eight && pc_fg >= 8 && (pc_fg & 7) == pc_bg;
            if (collapsed) EXPECT_NE(fg, bg);
            else EXPECT_EQ(fg, ansi_colour(eight ? pc_fg & 7 : pc_fg));
            EXPECT_EQ(bg, ansi_colour(pc_bg));
            EXPECT_EQ(s.bold, eight && (pc_fg & 8) != 0);
            EXPECT_EQ(s.blink, (attr & 0x80) != 0);
            EXPECT_FALSE(s.reverse || s.underline || s.blank);
            pairs.insert(s.pair);
        }
        EXPECT_EQ(pairs.size(), mode == ColourMode::colour16 ? 128u : 64u);
    }
}

// Direct colour: each attribute's pair carries the VGA's RGB values of its two PC colours.
TEST(CellStyle, DirectColourPairsAreVgaValues)
{
    const struct {
        std::uint8_t attr;
        int fg, bg;
    } cases[] = {{0x7F, 0xFFFFFF, 0xAAAAAA}, {0x1F, 0xFFFFFF, 0x0000AA}, {0x4E, 0xFFFF55, 0xAA0000},
                 {0x06, 0xAA5500, 0x000000}, {0x38, 0x555555, 0x00AAAA}, {0x8F, 0xFFFFFF, 0x000000}};
    for (const auto& c : cases) {
        const CellStyle s = cell_style(c.attr, ColourMode::direct);
        int fg = -1, bg = -1;
        ASSERT_TRUE(pair_colours(s.pair, ColourMode::direct, fg, bg)) << int(c.attr);
        EXPECT_EQ(fg, c.fg) << int(c.attr);
        EXPECT_EQ(bg, c.bg) << int(c.attr);
        EXPECT_EQ(s.pair, cell_style(c.attr, ColourMode::colour16).pair) << int(c.attr);
        EXPECT_FALSE(s.bold);
    }
}

TEST(CellStyle, KnownAttributes)
{
    const Case colour16[] = {
        {0x07, 7, 0, false, false}, {0x1F, 15, 4, false, false}, {0x4E, 11, 1, false, false},
        {0x30, 0, 6, false, false}, {0x8F, 15, 0, false, true},  {0x78, 8, 7, false, false},
    };
    for (const Case& c : colour16) {
        const CellStyle s = cell_style(c.attr, ColourMode::colour16);
        int fg = -1, bg = -1;
        ASSERT_TRUE(pair_colours(s.pair, ColourMode::colour16, fg, bg)) << int(c.attr);
        EXPECT_EQ(fg, c.fg) << int(c.attr);
        EXPECT_EQ(bg, c.bg) << int(c.attr);
        EXPECT_EQ(s.blink, c.blink) << int(c.attr);
        EXPECT_FALSE(s.bold) << int(c.attr);
    }
    // 8 colours: grey on black is the fixed pair 0; white on blue is bold grey on blue.
    EXPECT_EQ(cell_style(0x07, ColourMode::colour8), (CellStyle{0, false, false}));
    EXPECT_EQ(cell_style(0x0F, ColourMode::colour8), (CellStyle{0, true, false}));
    const CellStyle white_on_blue = cell_style(0x1F, ColourMode::colour8);
    int fg = -1, bg = -1;
    ASSERT_TRUE(pair_colours(white_on_blue.pair, ColourMode::colour8, fg, bg));
    EXPECT_EQ(fg, 7);
    EXPECT_EQ(bg, 4);
    EXPECT_TRUE(white_on_blue.bold);
    EXPECT_FALSE(pair_colours(0, ColourMode::colour8, fg, bg));
    EXPECT_FALSE(pair_colours(64, ColourMode::colour8, fg, bg));
    EXPECT_FALSE(pair_colours(129, ColourMode::colour16, fg, bg));
}

TEST(CellStyle, MonochromeAttributes)
{
    struct Mono {
        std::uint8_t attr;
        CellStyle style;
    };
    const Mono cases[] = {
        {0x07, {0, false, false, false, false, false}}, // normal
        {0x0F, {0, true, false, false, false, false}},  // bright
        {0x70, {0, false, false, false, true, false}},  // reverse: dark text on a light panel
        {0xF0, {0, false, true, false, true, false}},   // reverse, blinking
        {0x01, {0, false, false, true, false, false}},  // underline
        {0x09, {0, true, false, true, false, false}},   // bright underline
        {0x00, {0, false, false, false, false, true}},  // nothing to see
        {0x08, {0, false, false, false, false, false}}, // dark grey on black: normal text
        {0x78, {0, true, false, false, true, false}},   // dark grey on grey: reverse, bright
        {0x87, {0, false, true, false, false, false}},  // blinking
    };
    for (const Mono& c : cases) EXPECT_EQ(cell_style(c.attr, ColourMode::monochrome), c.style) << int(c.attr);
}

} // namespace
