// Every foreground and background pair the two colour schemes draw with stands out from its
// background on 16-colour, 8-colour and monochrome terminals.
#include "platform/terminal/cell_style.h"
#include "ui/colours.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::terminal::cell_style;
using platform::terminal::CellStyle;
using platform::terminal::ColourMode;
using platform::terminal::pair_colours;

struct Use {
    const char* name;
    int fg, bg;
};

// The pairs the screens pass to set_colours, with the blinking value text too.
std::vector<Use> uses(const ColourScheme& s)
{
    return {
        {"switch", s.switch_fg, s.switch_bg},
        {"selected link", s.link_selected_fg, s.link_selected_bg},
        {"link", s.link_fg, s.link_bg},
        {"help", s.help_fg, s.help_bg},
        {"error", s.error_fg, s.error_bg},
        {"bit cursor", s.bit_cursor_fg, s.bit_cursor_bg},
        {"value", s.value_fg, s.panel_bg},
        {"blinking value", s.value_fg + 128, s.panel_bg},
        {"panel", s.panel_fg, s.panel_bg},
        {"desktop", s.desktop_fg, s.desktop_bg},
        {"title", s.title_fg, s.title_bg},
        {"status key", s.status_key_fg, s.status_bg},
        {"status text", s.status_text_fg, s.status_bg},
        {"selected", s.selected_fg, s.selected_bg},
        {"hot key", s.hotkey_fg, s.menu_bg},
        {"menu", s.menu_fg, s.menu_bg},
    };
}

std::uint8_t attribute(const Use& u) { return static_cast<std::uint8_t>((u.fg & 143) | ((u.bg & 7) << 4)); }

// The ANSI colours a terminal draws the cell in, bold not counted as bright.
void drawn(const CellStyle& style, ColourMode mode, int& fg, int& bg)
{
    if (style.pair == 0) {
        fg = 7, bg = 0; // 8 colours: pair 0 is grey on black
        return;
    }
    ASSERT_TRUE(pair_colours(style.pair, mode, fg, bg));
}

TEST(SchemeContrast, EveryPairStandsOutInEachColourMode)
{
    const struct {
        const char* name;
        const ColourScheme& scheme;
    } schemes[] = {{"colour", colour_scheme}, {"monochrome", monochrome_scheme}};
    for (const auto& scheme : schemes)
        for (const Use& use : uses(scheme.scheme)) {
            const std::string what = std::string(scheme.name) + " scheme, " + use.name;
            for (const ColourMode mode : {ColourMode::colour16, ColourMode::colour8}) {
                const CellStyle style = cell_style(attribute(use), mode);
                int fg = -1, bg = -1;
                drawn(style, mode, fg, bg);
                EXPECT_NE(fg, bg) << what << (mode == ColourMode::colour16 ? ", 16 colours" : ", 8 colours");
            }
            const CellStyle mono = cell_style(attribute(use), ColourMode::monochrome);
            EXPECT_FALSE(mono.blank) << what << ", no colours";
        }
}

// The colours chosen where 8 colours would draw a bright foreground on its own dim colour.
TEST(SchemeContrast, EightColoursTakeTheNearestColourThatStandsOut)
{
    const struct {
        std::uint8_t attr;
        int fg, bg; // ANSI
        bool bold;
    } cases[] = {
        {0x7F, 0, 7, true},  // white on light grey (title bar, status texts): black, bold
        {0x19, 7, 4, true},  // light blue on blue: grey
        {0x3B, 0, 6, true},  // light cyan on cyan: black
        {0x4C, 7, 1, true},  // light red on red: grey
        {0x08, 7, 0, true},  // dark grey on black: grey
        {0x8F, 7, 0, true},  // blinking white on black is not touched
        {0x77, 7, 7, false}, // grey on grey is what was asked for
    };
    for (const auto& c : cases) {
        const CellStyle style = cell_style(c.attr, ColourMode::colour8);
        int fg = -1, bg = -1;
        drawn(style, ColourMode::colour8, fg, bg);
        EXPECT_EQ(fg, c.fg) << int(c.attr);
        EXPECT_EQ(bg, c.bg) << int(c.attr);
        EXPECT_EQ(style.bold, c.bold) << int(c.attr);
    }
}

} // namespace
