// The program's two menus: their items, hot keys, help topics and where each item leads.
#include "board/registers.h"
#include "help/help_bytes.h"
#include "help/help_file.h"
#include "help/help_topics.h"
#include "menu/menu.h"
#include "menu/menus.h"
#include "platform/pc_keys.h"
#include "support/test_machine.h"
#include "ui/colours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

using pc_key::up, pc_key::left, pc_key::right, pc_key::down;

class ProgramMenus : public ::testing::Test {
protected:
    void SetUp() override
    {
        machine.install();
        reset_system();
        init_display();
        build_menus();
    }
    void TearDown() override { reset_system(); }
    void run_main()
    {
        try {
            run_menu(menu_table[0]);
        } catch (const ScriptEnd&) {}
    }
    TestMachine machine;
};

TEST_F(ProgramMenus, ItemsHotKeysAndHelpTopics)
{
    struct Item {
        int menu, index;
        std::string text;
        char hot_key;
        int help;
    };
    const std::vector<Item> items{
        {0, 0, " Description", 'D', 2},    {0, 1, " Timer/Counter", 'T', 3},  {0, 2, " Digital I/O", 'O', 13},
        {0, 3, " I/O Connector", '/', 6},  {0, 4, " Exit", 'x', 7},           {6, 0, " Port A      IN", 'A', 8},
        {6, 1, " Port B      IN", 'B', 8}, {6, 2, " Port C      IN", 'C', 8}, {6, 3, " Go", 'G', 13},
    };
    for (const Item& i : items) {
        const MenuRecord* m = menu_table[i.menu];
        EXPECT_EQ(m->item_texts[i.index], i.text);
        EXPECT_EQ(m->item_texts[i.index][m->hot_keys[i.index]], i.hot_key) << i.text;
        EXPECT_EQ(m->help_ids[i.index], i.help) << i.text;
        // The help compiler demands exactly the topics of this list in every help file.
        EXPECT_TRUE(std::any_of(help_topics_used.begin(), help_topics_used.end(),
                                [&](const HelpTopicUse& u) { return u.topic == m->help_ids[i.index]; }))
            << i.text << " opens a topic the program's list of help topics lacks";
    }
    EXPECT_EQ(menu_table[0]->item_count, 5);
    EXPECT_EQ(menu_table[6]->item_count, 4);
    EXPECT_EQ(menu_table[0]->targets[2].kind, MenuTarget::Kind::submenu);
    EXPECT_EQ(menu_table[0]->targets[2].submenu, menu_table[6]);
    for (int slot = 0; slot < menu_slots; ++slot) {
        if (slot != 0 && slot != 6) {
            EXPECT_EQ(menu_table[slot], nullptr) << slot;
        }
    }
}

TEST_F(ProgramMenus, MainMenuGeometry)
{
    machine.keyboard.then([] {
        EXPECT_EQ(screen_char(2, 3), 218);
        EXPECT_EQ(screen_char(21, 11), 217);
        EXPECT_EQ(screen_text(4, 6, 16), " Description    ");
        EXPECT_EQ(screen_text(4, 10, 16), " Exit           ");
    });
    run_main();
}

TEST_F(ProgramMenus, LettersThatAreNoHotKeyDoNothingAndXEnds)
{
    machine.keyboard.text("EIC");
    machine.keyboard.then([this] {
        EXPECT_TRUE(machine.speaker.events.empty());
        EXPECT_EQ(screen_attr(4, 6), colours.selected_fg | colours.selected_bg << 4) << "Description still selected";
    });
    machine.keyboard.text("X");
    try {
        run_menu(menu_table[0]);
        FAIL() << "Exit returned";
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.status, 0);
    }
}

TEST_F(ProgramMenus, PpiMenuOpensAndClosesOnDigitalIo)
{
    machine.keyboard.keys({'o'});
    machine.keyboard.then([] {
        EXPECT_EQ(screen_char(12, 6), 218) << "PPI menu at (12,6)-(31,13)";
        EXPECT_EQ(screen_char(31, 13), 217);
        EXPECT_EQ(screen_text(14, 9, 16), " Port A      IN ");
        EXPECT_EQ(screen_text(14, 12, 16), " Go             ");
    });
    machine.keyboard.keys({27, 0, right});
    machine.keyboard.then([] { EXPECT_EQ(screen_char(12, 6), 218) << "Right opened it again"; });
    machine.keyboard.keys({0, left});
    machine.keyboard.then([] {
        EXPECT_NE(screen_char(12, 6), 218);
        EXPECT_EQ(screen_attr(4, 8), colours.selected_fg | colours.selected_bg << 4) << "Digital I/O still selected";
    });
    machine.keyboard.keys({0, up, 0, right});
    machine.keyboard.then(
        [this] { EXPECT_EQ(machine.speaker.events.front(), (ToneEvent{800})) << "Right on an action"; });
    run_main();
}

TEST_F(ProgramMenus, TogglingPortATwice)
{
    machine.keyboard.text("OA");
    machine.keyboard.then([] {
        EXPECT_EQ(port_modes[0], PortMode::OUTPUT);
        EXPECT_EQ(screen_text(14, 9, 16), " Port A     OUT ");
    });
    machine.keyboard.text("a");
    machine.keyboard.then([] {
        EXPECT_EQ(port_modes[0], PortMode::INPUT);
        EXPECT_EQ(screen_text(14, 9, 16), " Port A      IN ");
        EXPECT_STREQ(menu_table[6]->item_texts[0], " Port A      IN");
    });
    run_main();
    EXPECT_TRUE(machine.ports.log.empty()) << "toggling never touches the board";
}

TEST_F(ProgramMenus, BAndCToggleTheirPortsInThePpiMenu)
{
    machine.keyboard.text("OB");
    machine.keyboard.then([] {
        EXPECT_EQ(port_modes[1], PortMode::OUTPUT);
        EXPECT_EQ(port_modes[0], PortMode::INPUT);
        EXPECT_EQ(screen_text(14, 10, 16), " Port B     OUT ");
    });
    machine.keyboard.text("c");
    machine.keyboard.then([] {
        EXPECT_EQ(port_modes[2], PortMode::OUTPUT);
        EXPECT_EQ(port_modes[1], PortMode::OUTPUT);
        EXPECT_EQ(screen_text(14, 11, 16), " Port C     OUT ");
    });
    run_main();
}

TEST_F(ProgramMenus, EnterOnDigitalIoOpensThePpiMenu)
{
    machine.keyboard.keys({0, down, 0, down, 13});
    machine.keyboard.then([] {
        EXPECT_EQ(screen_char(12, 6), 218);
        EXPECT_EQ(screen_text(14, 9, 16), " Port A      IN ");
        EXPECT_EQ(running_menu, menu_table[6]);
    });
    run_main();
}

// Description opens the help viewer on the board's topic.
TEST_F(ProgramMenus, DescriptionShowsItsHelpTopic)
{
    std::vector<testing_support::Topic> topics;
    for (const char* title : {"Index", "Other", "The Board"})
        topics.push_back(
            testing_support::Topic{5, 3, 60, 10, {testing_support::Page{std::string(title) + "\n\rtext\n\r", {}}}, 0});
    machine.files.files[std::string(help_file_name)] = testing_support::file(topics);
    machine.keyboard.text("d");
    machine.keyboard.then(
        [] { EXPECT_NE(screen_text(1, 4, 80).find("HELP: The Board"), std::string::npos) << screen_text(1, 4, 80); });
    machine.keyboard.keys({27});
    machine.keyboard.then([this] {
        EXPECT_EQ(screen_text(1, 4, 80).find("HELP: The Board"), std::string::npos);
        EXPECT_TRUE(machine.speaker.events.empty()) << "no beep";
    });
    run_main();
}

} // namespace
