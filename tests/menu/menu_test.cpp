// The menu runner on the in-memory console: drawing, selection wrap, hot keys, activation,
// submenus, closing, and the runner state an action sees.
#include "help/help_bytes.h"
#include "help/help_file.h"
#include "help/help_viewer.h"
#include "menu/menu.h"
#include "platform/pc_keys.h"
#include "support/test_machine.h"
#include "timing/timing.h"
#include "ui/colours.h"
#include "ui/status_line.h"
#include "ui/windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

// The actions are plain functions without a context argument, so they can report only through a
// file-level variable. SetUp empties it before each test.
std::vector<std::string> calls; // what the actions saw, in order

// Writes name, item index, help context and menu number as they stand when the action runs:
// "b:1:22:3" is action b from item 1, with help id 22, in menu 3. A dash stands for no running
// menu.
void record(const char* name)
{
    calls.push_back(std::string(name) + ":" + std::to_string(activating_item) + ":" + std::to_string(help_context) +
                    ":" + (running_menu ? std::to_string(running_menu->number) : "-"));
}
void action_a() { record("a"); }
void action_b() { record("b"); }
void action_c() { record("c"); }

using pc_key::up, pc_key::down, pc_key::left, pc_key::right;

// The fixture builds two menus, 3 with 4 as its submenu. Tests queue keys and checks on the
// scripted keyboard first and then call run(), so a check added with then() happens while the menu
// is open.
class Menus : public ::testing::Test {
protected:
    // The order matters: the test machine is installed before the system is reset and the display
    // set up, and menu 4 is created before menu 3, whose target list reads menu_table[4].
    void SetUp() override
    {
        machine.install();
        reset_system();
        init_display();
        calls.clear();
        create_menu(4, "Inner", 2, 12, 6);
        parse_menu_items(4, " One,1, Two,1,");
        set_menu_targets(4, {MenuTarget::of(action_a), MenuTarget::end()});
        set_menu_help_ids(4, {31, 32, 0});
        // Menu 3: Alpha (A), Beta (B), Bravo (hot key B too, never wins), Sub/x (the slash).
        create_menu(3, "Test", 4, 2, 3);
        // Each text is followed by the index of its hot key character. In " Alpha" index 1 is the
        // A after the blank; in " Sub/x" index 4 is the slash. The extra commas leave empty fields
        // that must be skipped, as the parsing test expects " Alpha" to be item 0.
        parse_menu_items(3, ",, Alpha,1,, Beta,1, Bravo,1, Sub/x,4,");
        set_menu_targets(3, {MenuTarget::of(action_a), MenuTarget::of(action_b), MenuTarget::of(action_c),
                             MenuTarget::of(menu_table[4]), MenuTarget::end()});
        // Items 0 to 3 get ids 21 to 24, the numbers the expected call records show.
        set_menu_help_ids(3, {21, 22, 23, 24, 0});
    }
    // This runs before the machine member is destroyed, so the reset still has the test machine to
    // work on.
    void TearDown() override { reset_system(); }

    // Runs menu 3 until the script ends; true when the runner itself returned.
    bool run()
    {
        // A script that leaves the menu open ends in ScriptEnd. Catching it here lets such a test
        // go on to check its recorded calls.
        try {
            run_menu(menu_table[3]);
            return true;
        } catch (const ScriptEnd&) {
            return false;
        }
    }
    // The row of item i of menu 3 on the screen, and whether it is drawn selected.
    static std::string item(int i) { return screen_text(4, 6 + i, 16); }
    // An attribute holds the background in the bits above the low four, which hold the foreground.
    // Only the blank before the text is examined, so the hot key's own colour one column further
    // on cannot disturb the answer.
    bool selected(int i) const { return screen_attr(4, 6 + i) == (colours.selected_fg | colours.selected_bg << 4); }

    TestMachine machine;
};

TEST_F(Menus, ParsesItemsAndDrawsTheMenu)
{
    MenuRecord* m = menu_table[3];
    EXPECT_STREQ(m->item_texts[0], " Alpha");
    EXPECT_STREQ(m->item_texts[3], " Sub/x");
    EXPECT_EQ(m->hot_keys[3], 4);
    EXPECT_EQ(m->targets[4].kind, MenuTarget::Kind::action) << "targets past the list keep their default";
    EXPECT_EQ(m->targets[4].action, &short_beep);

    machine.keyboard.then([this] {
        // 0xDA and 217 are the top left and bottom right corners of a single-line frame in the PC
        // character set, so the two checks pin down the window's extent.
        EXPECT_EQ(screen_text(2, 3, 20).substr(0, 1), "\xDA");
        EXPECT_EQ(screen_char(21, 10), 217) << "window (2,3)-(21,10)";
        EXPECT_EQ(screen_text(9, 4, 6), " Test ");
        EXPECT_EQ(item(0), " Alpha          ");
        EXPECT_TRUE(selected(0));
        EXPECT_EQ(item(1), " Beta           ");
        EXPECT_EQ(screen_attr(4, 7), colours.menu_fg | colours.menu_bg << 4);
        EXPECT_EQ(screen_attr(5, 7), colours.hotkey_fg | colours.menu_bg << 4) << "hot key letter stands out";
        // The text starts at column 4, so index 4 falls on column 8, and item 3 is on row 6 + 3 =
        // 9.
        EXPECT_EQ(screen_attr(8, 9), colours.hotkey_fg | colours.menu_bg << 4) << "the slash of Sub/x";
        EXPECT_EQ(status_line_on_screen, 1);
    });
    // The script holds no closing key, so the runner must still be waiting when it ends.
    EXPECT_FALSE(run());
}

TEST_F(Menus, SelectionWrapsAtBothEnds)
{
    // An extended key arrives as two codes, a 0 and then the key's own. Up from item 0 wraps to 3,
    // and Down from there returns to 0.
    machine.keyboard.keys({0, up});
    machine.keyboard.then([this] { EXPECT_TRUE(selected(3)); });
    machine.keyboard.keys({0, down});
    machine.keyboard.then([this] {
        EXPECT_TRUE(selected(0));
        EXPECT_FALSE(selected(3));
    });
    machine.keyboard.keys({0, 63 + 20}); // an extended key nobody handles
    machine.keyboard.then([this] { EXPECT_TRUE(selected(0)); });
    run();
}

TEST_F(Menus, HotKeysInEitherCaseAndTheLowerIndexWins)
{
    // A small b fits both Beta and Bravo, and item 1 has to win over item 2.
    machine.keyboard.keys({'b'});
    machine.keyboard.then([this] {
        EXPECT_TRUE(selected(1));
        EXPECT_FALSE(selected(0));
    });
    // q and 1 match no hot key, so they must add nothing to the calls checked below.
    machine.keyboard.keys({'A', 'q', '1'});
    run();
    EXPECT_EQ(calls, (std::vector<std::string>{"b:1:22:3", "a:0:21:3"}));
}

TEST_F(Menus, HotKeyDrawsBeforeItsTargetRunsAndUsesItsOwnHelpId)
{
    // The plus sign turns the lambda into a plain function pointer, so it can capture nothing and
    // reads the screen through globals.
    menu_table[3]->targets[2] = MenuTarget::of(+[] {
        // Drawn selected, the previous item drawn normal, before the action runs.
        calls.push_back(screen_attr(4, 8) == (colours.selected_fg | colours.selected_bg << 4) ? "c selected" : "c not");
        calls.push_back(screen_attr(4, 6) == (colours.menu_fg | colours.menu_bg << 4) ? "a normal" : "a not");
        record("c");
    });
    machine.keyboard.keys({0, down}); // help context would be 22 here
    // Beta shadows Bravo's hot key, so the item is given a letter of its own to be reachable. This
    // takes effect before any key is read, because the script only starts with run().
    menu_table[3]->item_texts[2][1] = 'C';
    menu_table[3]->hot_keys[2] = 1;
    // Back to item 0, so Alpha is the previous item whose row the action checks. The record must
    // carry id 23, from item 2 itself, and not Alpha's 21.
    machine.keyboard.keys({0, up});
    machine.keyboard.keys({'c'});
    machine.keyboard.then([this] { EXPECT_TRUE(selected(2)); });
    run();
    EXPECT_EQ(calls, (std::vector<std::string>{"c selected", "a normal", "c:2:23:3"}));
}

TEST_F(Menus, EnterSpaceAndTheSelectedItemsHotKeyActivate)
{
    // Item 0 stays selected throughout, so Enter (13), the space bar and its own hot key must each
    // run the action once.
    machine.keyboard.keys({13, ' ', 'A'});
    run();
    EXPECT_EQ(calls, (std::vector<std::string>{"a:0:21:3", "a:0:21:3", "a:0:21:3"}));
}

TEST_F(Menus, RightOnAnActionBeepsAndOnASubmenuOpensIt)
{
    machine.keyboard.keys({0, right});
    machine.keyboard.then([this] {
        // The whole tone log is compared, so an extra or missing beep fails, and the empty call
        // list shows that Right did not run the action.
        EXPECT_EQ(machine.speaker.events, (std::vector<ToneEvent>{{800}, {100}, {0}, {800}, {100}, {0}, {0}}));
        EXPECT_TRUE(selected(0));
        EXPECT_TRUE(calls.empty());
    });
    // Up wraps from Alpha to Sub/x, the one item with a submenu, and Right then opens it.
    machine.keyboard.keys({0, up, 0, right});
    machine.keyboard.then([] {
        EXPECT_EQ(screen_text(14, 9, 16), " One            ") << "the inner menu at (12,6)";
        EXPECT_EQ(running_menu, menu_table[4]);
    });
    // Enter runs the inner menu's first item, recorded with its id 31 and menu 4; Left then closes
    // just that menu.
    machine.keyboard.keys({13});
    machine.keyboard.keys({0, left});
    machine.keyboard.then([this] {
        EXPECT_EQ(running_menu, menu_table[3]);
        EXPECT_TRUE(selected(3));
    });
    run();
    EXPECT_EQ(calls, (std::vector<std::string>{"a:0:31:4"}));
}

TEST_F(Menus, EscAndLeftCloseAndKeepTheSelection)
{
    // The picture is taken with the status line off. Running the menu turns it on, so closing has
    // to restore this state as well.
    show_status_line(0);
    platform::ScreenSnapshot before;
    platform::console_snapshot(before);
    // The second pass starts from the selection the first one left. Two steps down lead from 0 to
    // 2 for Esc, then from 2 through 3 and round to 0 for Left.
    for (int close : {27, left}) {
        machine.keyboard.keys({0, down, 0, down});
        if (close == 27) machine.keyboard.keys({27});
        else machine.keyboard.keys({0, left});
        EXPECT_TRUE(run());
        EXPECT_EQ(menu_table[3]->selection, close == 27 ? 2 : 0) << close;
        platform::ScreenSnapshot after;
        platform::console_snapshot(after);
        EXPECT_EQ(screen_difference(before, after), "") << "the menu's window is closed";
        EXPECT_EQ(status_line_on_screen, 0);
        EXPECT_EQ(running_menu, nullptr);
    }
    machine.keyboard.then([this] { EXPECT_TRUE(selected(0)); });
    run();
}

// The enter hook runs before the menu is published and before its window opens; the exit hook
// after running_menu is given back and the window is closed.
TEST_F(Menus, HooksRunOutsideTheMenusLifetime)
{
    // Cell (12,6) is the inner window's top left corner and otherwise a blank in Alpha's row, so
    // the corner character 218 there tells whether that window is open.
    menu_table[4]->enter_hook = +[] {
        calls.push_back(std::string("enter ") + (running_menu ? std::to_string(running_menu->number) : "-") + " " +
                        (screen_char(12, 6) == 218 ? "open" : "closed"));
    };
    menu_table[4]->exit_hook = +[] {
        calls.push_back(std::string("exit ") + (running_menu ? std::to_string(running_menu->number) : "-") + " " +
                        (screen_char(12, 6) == 218 ? "open" : "closed"));
    };
    machine.keyboard.keys({0, up, 13}); // Sub/x opens menu 4 at (12,6), over menu 3
    machine.keyboard.keys({27});
    run();
    EXPECT_EQ(calls, (std::vector<std::string>{"enter 3 closed", "exit 3 closed"}));
}

TEST_F(Menus, AnActionsNewTextIsShownWhenTheRunnerWaits)
{
    // Six characters replace the six of " Alpha", leaving the text's terminator in place. The
    // action changes only the record, so the new text can appear only if the runner draws it
    // again.
    menu_table[3]->targets[0] =
        MenuTarget::of(+[] { std::memcpy(running_menu->item_texts[activating_item], " Omega", 6); });
    machine.keyboard.keys({13});
    machine.keyboard.then([this] {
        EXPECT_EQ(item(0), " Omega          ");
        EXPECT_TRUE(selected(0));
    });
    run();
}

TEST_F(Menus, SpaceOnASubmenuOpensIt)
{
    machine.keyboard.keys({0, up, ' '});
    machine.keyboard.then([] {
        EXPECT_EQ(running_menu, menu_table[4]);
        EXPECT_EQ(screen_text(14, 9, 16), " One            ");
    });
    run();
    EXPECT_TRUE(calls.empty());
}

// F1 shows the selected item's topic, Alt+F1 the topic shown last, F5 the connector screen;
// each gives the menu back as it was.
TEST_F(Menus, F1AltF1AndF5OpenTheirScreensAndComeBack)
{
    // The list index serves as the topic number, so it must reach 22, Beta's help id.
    std::vector<testing_support::Topic> topics;
    for (int t = 0; t <= 22; ++t)
        topics.push_back(testing_support::Topic{
            5, 3, 60, 10, {testing_support::Page{"Topic " + std::to_string(t) + "\n\rx\n\r", {}}}, 0});
    machine.files.files[std::string(help_file_name)] = testing_support::file(topics);
    // Differs from Beta's 22, so the two help keys cannot be mistaken for each other.
    last_help_topic = 5;
    show_status_line(0);
    platform::ScreenSnapshot menu_shown;
    machine.keyboard.keys({0, down});
    // The snapshot is taken with Beta selected and before any other screen opens; the last check
    // compares against it.
    machine.keyboard.then([&] { platform::console_snapshot(menu_shown); });
    machine.keyboard.keys({0, 104}); // Alt+F1: the topic shown last
    machine.keyboard.then(
        [] { EXPECT_NE(screen_text(1, 4, 80).find("HELP: Topic 5 "), std::string::npos) << screen_text(1, 4, 80); });
    // The 27 closes the screen opened before; only then does the next key reach the menu.
    machine.keyboard.keys({27, 0, 59}); // F1: Beta's topic
    machine.keyboard.then(
        [] { EXPECT_NE(screen_text(1, 4, 80).find("HELP: Topic 22 "), std::string::npos) << screen_text(1, 4, 80); });
    machine.keyboard.keys({27, 0, 63}); // F5: the connector screen
    machine.keyboard.then([] {
        EXPECT_NE(screen_text(1, 1, 80).find("I/O Connector pin assignments for the"), std::string::npos)
            << screen_text(1, 1, 80);
    });
    machine.keyboard.keys({27});
    machine.keyboard.then([&] {
        platform::ScreenSnapshot now;
        platform::console_snapshot(now);
        EXPECT_EQ(screen_difference(menu_shown, now), "");
        EXPECT_TRUE(selected(1));
    });
    run();
    EXPECT_TRUE(calls.empty());
}

} // namespace
