// Help files beyond the format's limits: topics the file cannot show are refused with a beep,
// counts and lengths are cut to what the reader holds, short files read as far as they go.
#include "help/help_page.h"
#include "help_fixture.h"
#include "ui/windows.h"

using testing_support::HelpTest;
using testing_support::Page;
using testing_support::Topic;

namespace {

std::vector<std::uint8_t> with_geometry(int left, int top, int width, int height)
{
    return testing_support::file({Topic{static_cast<std::int16_t>(left),
                                        static_cast<std::int16_t>(top),
                                        static_cast<std::int16_t>(width),
                                        static_cast<std::int16_t>(height),
                                        {Page{"T\n\rbody\n\r", {}}},
                                        0}});
}

// Overwrites the 16-bit word at a byte offset.
std::vector<std::uint8_t> patched(std::vector<std::uint8_t> bytes, std::size_t at, int value)
{
    bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    return bytes;
}

// The single topic's record starts at 6; its page text word at 18 and text at 20.
constexpr std::size_t record_at = 6;

struct RefusedCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int topic;
};

} // namespace

TEST_F(HelpTest, TopicsTheFileCannotShowAreRefusedWithABeep)
{
    const std::vector<RefusedCase> cases = {
        {"left below 1", with_geometry(0, 3, 10, 5), 0},
        {"top below 1", with_geometry(5, 0, 10, 5), 0},
        {"width below 1", with_geometry(5, 3, 0, 5), 0},
        {"title row too narrow for HELP: (1 x 1)", with_geometry(5, 3, 1, 1), 0},
        {"title row too narrow for HELP: (width 3)", with_geometry(5, 3, 3, 5), 0},
        {"height below 1", with_geometry(5, 3, 10, 0), 0},
        {"negative width", with_geometry(5, 3, -4, 5), 0},
        {"right frame in column 81", with_geometry(10, 3, 68, 5), 0},
        {"bottom frame in row 25", with_geometry(5, 3, 10, 19), 0},
        {"topic outside the table", with_geometry(5, 3, 10, 5), 1},
        {"negative topic", with_geometry(5, 3, 10, 5), -2},
        {"page count 0", patched(with_geometry(5, 3, 10, 5), record_at + 8, 0), 0},
        {"page before the start of the file", patched(with_geometry(5, 3, 10, 5), record_at + 10, -100), 0},
    };
    for (const auto& c : cases) {
        SetUp();
        machine.speaker.events.clear();
        put_file(c.bytes);
        platform::ScreenSnapshot before;
        platform::console_snapshot(before);
        run_help(c.topic); // no keys: nothing may wait for one
        platform::ScreenSnapshot after;
        platform::console_snapshot(after);
        EXPECT_EQ(beeps(), 1) << c.name;
        EXPECT_TRUE(before.cells == after.cells) << c.name;
        EXPECT_FALSE(help_active) << c.name;
        EXPECT_FALSE(help_file) << c.name;
        EXPECT_EQ(window_stack.current->previous, nullptr) << c.name;
    }
}

// A file found that cannot be read as a help file (no topics, a table cut short, records past
// its end) is passed over for the next place of the lookup; where none serves, the error box
// names it.
TEST_F(HelpTest, ADamagedFileIsPassedOverAndNamedWhenNoneServes)
{
    const std::vector<RefusedCase> cases = {
        {"topic count 0", patched(with_geometry(5, 3, 10, 5), 0, 0), 0},
        {"negative topic count", patched(with_geometry(5, 3, 10, 5), 0, -1), 0},
        {"record beyond the end", {1, 0, 0xFF, 0xFF, 0, 0}, 0},
        {"table cut short", {1, 0, 6, 0}, 0},
        {"empty file", {}, 0},
    };
    for (const auto& c : cases) {
        SetUp();
        shots.clear();
        machine.files.later_places.clear();
        put_file(c.bytes);
        capture();
        keys({27});
        run_help(c.topic);
        ASSERT_EQ(shots.size(), 1u) << c.name;
        std::string all;
        for (int row = 1; row <= 25; ++row) all += text(shots[0], 1, row, 80);
        EXPECT_NE(all.find("Help file VX420DG.F1 is damaged."), std::string::npos) << c.name << "\n" << all;
        EXPECT_EQ(beeps(), 0) << c.name;
        EXPECT_FALSE(help_active) << c.name;

        // With a good file at the next place, that one is shown.
        SetUp();
        shots.clear();
        put_file(c.bytes);
        machine.files.later_places.push_back({{std::string(help_file_name), with_geometry(5, 3, 10, 5)}});
        capture();
        keys({27});
        run_help(0);
        ASSERT_EQ(shots.size(), 1u) << c.name;
        std::string shown;
        for (int row = 1; row <= 25; ++row) shown += text(shots[0], 1, row, 80);
        EXPECT_NE(shown.find("HELP:"), std::string::npos) << c.name << "\n" << shown;
        EXPECT_EQ(shown.find("damaged"), std::string::npos) << c.name;
        EXPECT_EQ(beeps(), 0) << c.name;
    }
}

// The narrowest window: its title row, between the sides, is "HELP: " and nothing more.
TEST_F(HelpTest, AWindowWhoseTitleRowJustHoldsHelpIsShown)
{
    put_file(with_geometry(5, 3, 4, 1)); // frame (5, 3) to (12, 7)
    capture();
    keys({27});
    run_help(0);
    ASSERT_EQ(shots.size(), 1u);
    std::string row;
    for (int column = 5; column <= 12; ++column) row += static_cast<char>(shots[0].at(column, 4).ch);
    EXPECT_EQ(row, "\xB3HELP: \xB3");
    EXPECT_EQ(shots[0].at(5, 5).ch, 195) << "the separator's left end";
    EXPECT_EQ(shots[0].at(12, 5).ch, 180) << "the separator's right end";
    EXPECT_EQ(beeps(), 0);
}

TEST_F(HelpTest, AWindowReachingRow24AndColumn80IsShown)
{
    put_file(with_geometry(1, 1, 76, 20)); // frame (1, 1) to (80, 24)
    capture();
    keys({27});
    run_help(0);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].at(80, 24).ch, 217);
    EXPECT_EQ(beeps(), 0);
}

TEST_F(HelpTest, ALinkToATopicOutsideTheTableBeepsAndThePageStays)
{
    put_file(testing_support::file({Topic{5, 3, 60, 10, {Page{"T\n\r`a` `b`\n\r", {50, -2}}}, 0}}));
    keys({13});
    ext(80);
    keys({13});
    capture();
    ext(94); // the index is topic 0 itself: shown again
    keys({27});
    run_help(0);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(beeps(), 2);
    EXPECT_EQ(attr(shots[0], 9, 6), selected_attr) << "the highlight stays on the second link";
    EXPECT_FALSE(help_active);
}

TEST_F(HelpTest, AnIndexOrLastTopicTheFileLacksBeeps)
{
    put_file(testing_support::file(
        {Topic{5, 3, 60, 10, {Page{"T\n\rx\n\r", {}}}, 0}, Topic{5, 0, 60, 10, {Page{"bad\n\rx\n\r", {}}}, 0}}));
    last_help_topic = 1; // its window is off the screen
    keys({'h', 27});
    run_help(0);
    EXPECT_EQ(beeps(), 1);
    EXPECT_EQ(last_help_topic, 0);
}

TEST_F(HelpTest, CountsAndLengthsAreCutToTheReadersLimits)
{
    // 30 links with 30 targets: 20 are recorded and 20 targets read; Up from the first
    // highlights the twentieth.
    std::string body = "T\n\r";
    std::vector<std::int16_t> targets;
    for (int k = 0; k < 30; ++k) {
        body += "`" + std::string(1, static_cast<char>('A' + k % 26)) + "`";
        targets.push_back(-1);
        if (k % 10 == 9) body += "\n\r";
    }
    put_file(testing_support::single(body, targets));
    ext(72);
    capture();
    keys({27});
    run_help(0);
    EXPECT_EQ(link_count, 20);
    EXPECT_EQ(target_count, 20);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(attr(shots[0], 7 + 9, 7), selected_attr); // link 19: row 2, tenth character
}

TEST_F(HelpTest, LongLinesTitlesAndLinkTextsAreCut)
{
    const std::string long_title(200, 'T');
    const std::string long_line(200, 'x');
    const std::string long_link(100, 'L');
    put_file(testing_support::single(long_title + "\n\r" + long_line + "\n\r`" + long_link + "`\n\r", {-1}));
    capture();
    keys({27});
    run_help(0);
    ASSERT_EQ(shots.size(), 1u);
    // The line holds 79 characters: 61 on its row, 18 on the next.
    EXPECT_EQ(text(shots[0], 7, 6, 61), std::string(61, 'x'));
    EXPECT_EQ(text(shots[0], 7, 7, 19), std::string(18, 'x') + " ");
    EXPECT_EQ(std::string(help_links[0].text), std::string(59, 'L'));
    EXPECT_EQ(text(shots[0], 6, 4, 62), "HELP: " + std::string(56, 'T'));
    EXPECT_EQ(shots[0].at(6, 5).ch, 196);
}

TEST_F(HelpTest, ATextLongerThanTheBufferKeepsItsTargetsBehindIt)
{
    // 3000 bytes of text: 2080 are held, the targets are still found behind all 3000.
    std::string body = "T\n\r`go`\n\r";
    body += std::string(3000 - body.size(), 'z');
    put_file(testing_support::file(
        {Topic{5, 3, 60, 10, {Page{body, {1}}}, 0}, Topic{6, 4, 40, 5, {Page{"One\n\rx\n\r", {}}}, 0}}));
    keys({13});
    capture();
    keys({27});
    run_help(0);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_NE(text(shots[0], 7, 5, 50).find("HELP: One"), std::string::npos);
}

TEST_F(HelpTest, AShortFileReadsAsFarAsItGoes)
{
    // The text says 500 bytes but the file ends after "T\n\rhalf\n\r": that much is shown,
    // and no targets are read.
    auto bytes = testing_support::single("T\n\rhalf\n\r");
    bytes = patched(bytes, 18, 500);
    bytes.resize(bytes.size() - 2); // no target count either
    put_file(bytes);
    capture();
    keys({';', 27});
    run_help(0);
    EXPECT_EQ(text_length, 9);
    EXPECT_EQ(target_count, 0);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(text(shots[0], 7, 6, 5), "half ");
    EXPECT_EQ(beeps(), 1) << "';' beeps: a page without targets";
}

TEST_F(HelpTest, MoreTargetsThanLinksHighlightNothingStale)
{
    put_file(testing_support::file({Topic{5, 3, 60, 10, {Page{"T\n\r`a`\n\r", {1, -1, -1}}}, 0},
                                    Topic{5, 3, 60, 10, {Page{"U\n\r`one` `two` `three`\n\r", {0, 0, 0}}}, 0}}));
    // Topic 0 has one link but three targets; the third "link" has no record to draw.
    ext(80);
    ext(80);
    capture();
    keys({27});
    run_help(0);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(attr(shots[0], 7, 6), link_attr);
    EXPECT_EQ(help_links[2].text[0], 0);
}
