// Display detection: which adapters are monochrome, the scheme and the cursor shapes that follow.
#include "ui/ui_fixture.h"
#include "ui/windows.h"

using namespace testing_support;

namespace {

using Colours = UiTest;

TEST_F(Colours, AdapterChoosesSchemeAndCursor)
{
    struct Case {
        int adapter;
        bool mono;
    };
    // Only 5 and 7 count as monochrome. Every other value here, -1 included, takes the colour
    // scheme.
    for (const Case c :
         {Case{5, true}, Case{7, true}, Case{0, false}, Case{1, false}, Case{3, false}, Case{-1, false}}) {
        reset_system();
        // The adapter number must be in the machine before install(), and the machine installed
        // before init_display(), which makes the choice from it.
        machine.display_adapter = c.adapter;
        machine.install();
        init_display();
        EXPECT_EQ(display_is_monochrome(), c.mono) << c.adapter;
        // The desktop background tells the schemes apart: 0 in monochrome, 1 in colour.
        EXPECT_EQ(colours.desktop_bg, c.mono ? 0 : 1) << c.adapter;
        set_cursor_shape(1);
        EXPECT_EQ(platform::console_cursor_shape(), c.mono ? 0x0C0D : 0x0607) << c.adapter;
        set_cursor_shape(0);
        // Shape 0 gives the same value on both kinds of adapter, unlike shape 1.
        EXPECT_EQ(platform::console_cursor_shape(), 0x2000) << c.adapter;
        // The shape last set is also kept in the current window's record.
        EXPECT_EQ(window_stack.current->cursor_shape, 0);
    }
}

TEST_F(Colours, MonochromePanelsAreDarkOnLight)
{
    EXPECT_EQ(monochrome_scheme.panel_fg, 0);
    EXPECT_EQ(monochrome_scheme.value_fg, 0);
    EXPECT_EQ(monochrome_scheme.panel_bg, 7);
    EXPECT_EQ(monochrome_scheme.selected_fg, 0);
    EXPECT_EQ(monochrome_scheme.selected_bg, 7);
    // A few colour roles by name, so a field order slip shows.
    EXPECT_EQ(colour_scheme.switch_bg, 4);
    EXPECT_EQ(colour_scheme.bit_cursor_bg, 3);
    EXPECT_EQ(colour_scheme.bit_cursor_fg, 4);
    EXPECT_EQ(colour_scheme.help_fg, 8);
    EXPECT_EQ(colour_scheme.link_fg, 4);
    EXPECT_EQ(colour_scheme.menu_fg, 8);
    EXPECT_EQ(colour_scheme.menu_bg, 7);
    EXPECT_EQ(colour_scheme.title_fg, 15);
    EXPECT_EQ(colour_scheme.status_key_fg, 4);
}

TEST_F(Colours, SetColoursSetsForegroundThenBackground)
{
    // Clearing the attribute first means that both halves checked below come from set_colours().
    con_set_attr(0);
    set_colours(15, 4);
    // The foreground fills the low four bits and the background the next ones: 15 + 4 * 16 = 0x4F.
    EXPECT_EQ(con_info().attribute, 0x4F);
}

} // namespace
