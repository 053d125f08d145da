// The viewer's keys and lifecycle: link colours and the highlight, following links, the index
// and last-topic keys, closing, the missing file, and the screen given back after Esc.
#include "help/help_page.h"
#include "help_fixture.h"
#include "platform/pc_keys.h"
#include "ui/status_line.h"
#include "ui/windows.h"

using testing_support::HelpTest;
using testing_support::Page;
using testing_support::Topic;

namespace {

using pc_key::up, pc_key::down, pc_key::left, pc_key::right, pc_key::f1, pc_key::ctrl_f1, pc_key::alt_f1;

// Topic t titled "Topic t"; topic 0 links to 1 and 4 and to nowhere, each other page has no links.
std::vector<std::uint8_t> five_topics(std::vector<std::int16_t> index_targets = {4, -1})
{
    std::vector<Topic> topics;
    topics.push_back(Topic{5, 3, 60, 10, {Page{"Topic 0\n\rSee `first` and `second`.\n\r", index_targets}}, 0});
    for (int t = 1; t < 5; ++t)
        topics.push_back(Topic{
            static_cast<std::int16_t>(2 + t), 4, 50, 8, {Page{"Topic " + std::to_string(t) + "\n\rbody\n\r", {}}}, 0});
    return testing_support::file(topics);
}

std::string title_of(const platform::ScreenSnapshot& s)
{
    for (int row = 1; row <= 24; ++row) {
        std::string line;
        for (int c = 1; c <= 80; ++c) line.push_back(static_cast<char>(s.at(c, row).ch));
        const auto at = line.find("HELP: ");
        if (at != std::string::npos) return line.substr(at + 6, 7);
    }
    return "";
}

} // namespace

TEST_F(HelpTest, LinksHaveTheirColoursAndTheHighlightWraps)
{
    put_file(five_topics());
    capture();
    ext(down);
    capture();
    ext(right);
    capture();
    ext(up);
    capture();
    ext(left);
    capture();
    keys({27});
    run_help(0);
    ASSERT_EQ(shots.size(), 5u);
    // Row 6 from column 7: "See first and second." - first at 11-15, second at 21-26.
    EXPECT_EQ(text(shots[0], 7, 6, 21), "See first and second.");
    const auto first = [&](int k) { return attr(shots[static_cast<std::size_t>(k)], 11, 6); };
    const auto second = [&](int k) { return attr(shots[static_cast<std::size_t>(k)], 21, 6); };
    EXPECT_EQ(attr(shots[0], 7, 6), help_attr);
    EXPECT_EQ(attr(shots[0], 16, 6), help_attr);
    EXPECT_EQ(attr(shots[0], 15, 6), first(0));
    EXPECT_EQ(attr(shots[0], 26, 6), second(0));
    EXPECT_EQ(attr(shots[0], 27, 6), help_attr);
    const std::uint8_t expected[5][2] = {{selected_attr, link_attr},  // opens on link 0
                                         {link_attr, selected_attr},  // Down
                                         {selected_attr, link_attr},  // Right wraps to 0
                                         {link_attr, selected_attr},  // Up wraps to the last
                                         {selected_attr, link_attr}}; // Left
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(first(k), expected[k][0]) << "shot " << k;
        EXPECT_EQ(second(k), expected[k][1]) << "shot " << k;
    }
    EXPECT_EQ(help_links[1].x, 15);
    EXPECT_EQ(help_links[1].y, 1);
    EXPECT_STREQ(help_links[1].text, "second");
}

TEST_F(HelpTest, EnterFollowsALinkAndALinkWithoutTargetBeeps)
{
    put_file(five_topics());
    ext(down);
    keys({13}); // second link: -1
    capture();
    ext(up);
    keys({13}); // first link: topic 4
    capture();
    keys({27});
    run_help(0);
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(title_of(shots[0]), "Topic 0");
    EXPECT_EQ(attr(shots[0], 21, 6), selected_attr); // still on the second link
    EXPECT_EQ(title_of(shots[1]), "Topic 4");
    EXPECT_EQ(beeps(), 1);
    EXPECT_EQ(last_help_topic, 4);
    EXPECT_FALSE(help_active);
    EXPECT_EQ(window_stack.current->previous, nullptr);
}

TEST_F(HelpTest, TargetsAreKeptInEightSignedBits)
{
    put_file(five_topics({255, 257}));
    ext(down);
    keys({13}); // 257: low 8 bits are topic 1
    capture();
    keys({27});
    run_help(0);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(title_of(shots[0]), "Topic 1");

    SetUp();
    shots.clear();
    keys({13}); // 255 reads as -1: the viewer closes
    run_help(0);
    EXPECT_FALSE(help_active);
    EXPECT_EQ(last_help_topic, 0);
    EXPECT_EQ(beeps(), 0);
}

TEST_F(HelpTest, CtrlF1ShowsTheIndexAndAltF1SwitchesBetweenTheLastTwoTopics)
{
    put_file(five_topics());
    keys({13}); // topic 4
    capture();
    ext(alt_f1); // back to 0
    capture();
    ext(alt_f1); // and to 4 again
    capture();
    ext(ctrl_f1); // the index
    capture();
    ext(f1); // only beeps
    capture();
    keys({27});
    run_help(0);
    ASSERT_EQ(shots.size(), 5u);
    EXPECT_EQ(title_of(shots[0]), "Topic 4");
    EXPECT_EQ(title_of(shots[1]), "Topic 0");
    EXPECT_EQ(title_of(shots[2]), "Topic 4");
    EXPECT_EQ(title_of(shots[3]), "Topic 0");
    EXPECT_EQ(title_of(shots[4]), "Topic 0");
    EXPECT_EQ(beeps(), 1);
    // Only one page window is ever open above the caller's screen.
    EXPECT_EQ(window_stack.current->previous, nullptr);
}

TEST_F(HelpTest, APageWithoutLinksLooksAtEachKeyByte)
{
    put_file(five_topics());
    // On topic 2: Enter and the 0 of an extended key do nothing, ';' beeps, 'h' shows the last
    // topic (0), '^' would show the index.
    keys({13, 0, ';'});
    capture();
    keys({'h'});
    capture();
    keys({27});
    last_help_topic = 0;
    run_help(2);
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(title_of(shots[0]), "Topic 2");
    EXPECT_EQ(title_of(shots[1]), "Topic 0");
    EXPECT_EQ(beeps(), 1);

    SetUp();
    shots.clear();
    keys({'^'});
    capture();
    keys({27});
    run_help(3);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(title_of(shots[0]), "Topic 0");
}

TEST_F(HelpTest, AltF1BeforeAnyPageShowsTopicZero)
{
    put_file(five_topics());
    help_context = 3;
    capture();
    keys({27});
    show_last_help();
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(title_of(shots[0]), "Topic 0");
    EXPECT_EQ(help_context, 3);
}

TEST_F(HelpTest, EscGivesBackTheScreenAsItWas)
{
    put_file(five_topics());
    // A caller's screen: a framed window with its own status line, text, a normal cursor.
    open_framed_window(2, 2, 40, 20, 15, 1, "Caller");
    show_status_line(1);
    con_printf("some text");
    set_cursor_shape(1);
    con_move(3, 4);
    con_set_attr(0x1E);
    platform::ScreenSnapshot before;
    platform::console_snapshot(before);
    const ConInfo info = con_info();
    help_context = 2; // topic 2: a page without links

    keys({'^'}); // the index, then Esc
    keys({27});
    show_help();

    platform::ScreenSnapshot after;
    platform::console_snapshot(after);
    // The foreground of a blank does not show: the status line's trailing blanks keep whatever
    // foreground was current when it was last drawn.
    for (std::size_t i = 0; i < before.cells.size(); ++i) {
        const auto b = before.cells[i], a = after.cells[i];
        const std::uint8_t mask = b.ch == ' ' ? 0xF0 : 0xFF;
        ASSERT_TRUE(a.ch == b.ch && (a.attr & mask) == (b.attr & mask))
            << "column " << i % 80 + 1 << ", row " << i / 80 + 1 << "\n"
            << testing_support::screen_dump();
    }
    EXPECT_EQ(after.cursor_shape, before.cursor_shape);
    const ConInfo now = con_info();
    EXPECT_EQ(now.left, info.left);
    EXPECT_EQ(now.top, info.top);
    EXPECT_EQ(now.right, info.right);
    EXPECT_EQ(now.bottom, info.bottom);
    EXPECT_EQ(now.attribute, 0x1E);
    EXPECT_EQ(con_cursor_x(), 1);
    EXPECT_EQ(con_cursor_y(), 1);
    EXPECT_EQ(status_line_on_screen, 1);
    EXPECT_EQ(help_context, 2);
    EXPECT_EQ(last_help_topic, 0);
    EXPECT_FALSE(help_active);
    EXPECT_FALSE(help_file);
}

TEST_F(HelpTest, MissingFileShowsTheErrorAndChangesNothingElse)
{
    capture();
    keys({27});
    run_help(0);
    ASSERT_EQ(shots.size(), 1u);
    std::string all;
    for (int row = 1; row <= 25; ++row) all += text(shots[0], 1, row, 80);
    EXPECT_NE(all.find("Cannot Find Help File."), std::string::npos);
    EXPECT_NE(all.find(" Error "), std::string::npos);
    EXPECT_FALSE(help_active);
    EXPECT_EQ(window_stack.current->previous, nullptr);
}

TEST_F(HelpTest, TheViewerDoesNotOpenTwice)
{
    put_file(five_topics());
    help_active = true;
    show_help();
    show_last_help();
    EXPECT_EQ(beeps(), 2);
    EXPECT_EQ(machine.files.opened, 0);
    EXPECT_EQ(window_stack.current->previous, nullptr);
    EXPECT_TRUE(help_active);

    // Called again while a page is open (as F1 on a screen inside would): only a beep.
    help_active = false;
    machine.keyboard.then([] { show_help(); });
    keys({27});
    run_help(2);
    EXPECT_EQ(beeps(), 3);
    EXPECT_EQ(machine.files.opened, 1);
}
