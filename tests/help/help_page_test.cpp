// Reading and laying out a page: the frame from the topic's geometry, the title row, line ends,
// tabs, text after the last line end, page tables with an offset, and the words of the file.
#include "help/help_page.h"
#include "help_fixture.h"
#include "ui/status_line.h"

using testing_support::HelpTest;
using testing_support::Page;
using testing_support::Topic;

namespace {

struct BodyCase {
    const char* name;
    std::string text;
    std::vector<std::string> rows; // rows 6, 7, ... of the text area from column 7, blanks trimmed
};

std::string trimmed(std::string s)
{
    // For a string of blanks find_last_not_of returns npos, and adding 1 wraps it to 0, so erase
    // empties the string. Rows expected as "" rely on this.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

} // namespace

TEST_F(HelpTest, FrameTitleRowAndStatusLineFollowTheTopicGeometry)
{
    put_file(testing_support::single("Title\n\rBody\n\r"));
    // Snapshot and key are queued before run_help, which works through them: the picture is taken
    // while the page is open, then Esc closes the viewer and the call returns.
    capture();
    keys({27});
    run_help(0);
    ASSERT_EQ(shots.size(), 1u);
    const auto& s = shots[0];
    // left 5, top 3, width 60, height 10: frame (5, 3) to (68, 16).
    EXPECT_EQ(s.at(5, 3).ch, 218);
    // The far corner is start plus size plus 3: 5 + 60 + 3 = 68 across, 3 + 10 + 3 = 16 down.
    EXPECT_EQ(s.at(68, 3).ch, 191);
    EXPECT_EQ(s.at(5, 16).ch, 192);
    EXPECT_EQ(s.at(68, 16).ch, 217);
    EXPECT_EQ(s.at(5, 5).ch, 195);
    EXPECT_EQ(s.at(68, 5).ch, 180);
    EXPECT_EQ(s.at(69, 3).ch, ' ');
    EXPECT_EQ(attr(s, 5, 3), help_attr);
    // Title row: (63 - 5 - 6) / 2 = 26th column of the row starting at column 6.
    EXPECT_EQ(text(s, 6, 4, 62), std::string(25, ' ') + "HELP: Title" + std::string(26, ' '));
    // 25 blanks counted from column 6 put the H of "HELP: " in column 31.
    EXPECT_EQ(attr(s, 31, 4), help_attr);
    // Text area (7, 6) to (67, 15); one blank column inside the left frame.
    EXPECT_EQ(text(s, 6, 6, 6), " Body ");
    EXPECT_EQ(attr(s, 7, 6), help_attr);
    EXPECT_EQ(text(s, 1, 25, 19), " Ctrl F1-HelpIndex ");
    EXPECT_EQ(help_window.left, 5);
    EXPECT_EQ(help_window.bottom, 16);
}

TEST_F(HelpTest, BodyLineEndsTabsAndTheLastLine)
{
    // Whichever of LF and CR comes first ends the row, and the byte after it is skipped whatever
    // it is: in ab LF cd the c is lost and the next row shows "d". A tab adds 8 blanks with no
    // regard to tab stops, so after "ab" the Y stands behind 10 columns, not 8.
    const std::vector<BodyCase> cases = {
        {"LF CR loses nothing", "Title\n\rLine one\n\rLine two\n\r", {"Line one", "Line two", ""}},
        {"CR LF loses nothing", "Title\n\rAlpha\r\nBeta\r\n", {"Alpha", "Beta", ""}},
        {"a lone LF swallows a byte", "Title\n\rab\ncd\n\r", {"ab", "d", ""}},
        {"a lone CR swallows a byte", "Title\n\rab\rXcd\n\r", {"ab", "cd", ""}},
        {"a tab is 8 blanks anywhere", "Title\n\r\tX\n\rab\tY\n\r", {"        X", "ab        Y", ""}},
        {"the last line without line end is lost", "Title\n\rshown\n\rlost", {"shown", ""}},
        {"an empty line is a blank row", "Title\n\rone\n\r\n\rthree\n\r", {"one", "", "three"}},
    };
    for (const auto& c : cases) {
        SetUp();
        // The size check and shots[0] below need this list to hold the current case's snapshot
        // alone.
        shots.clear();
        put_file(testing_support::single(c.text));
        capture();
        keys({27});
        run_help(0);
        ASSERT_EQ(shots.size(), 1u) << c.name;
        for (std::size_t r = 0; r < c.rows.size(); ++r)
            EXPECT_EQ(trimmed(text(shots[0], 7, 6 + static_cast<int>(r), 61)), c.rows[r]) << c.name << ", row " << r;
        EXPECT_EQ(text(shots[0], 6, 4, 62).find("HELP: Title"), 25u) << c.name;
    }
}

TEST_F(HelpTest, PageTableWithAnOffsetAndSeveralPagesShowsPageZero)
{
    // The last value, 7, is the offset of the page table. Title and body differ between the two
    // pages, so the checks below fail if either is taken from the wrong page.
    Topic topic{5, 3, 60, 10, {Page{"First\n\rpage zero\n\r", {}}, Page{"Second\n\rpage one\n\r", {}}}, 7};
    put_file(testing_support::file({topic}));
    capture();
    keys({27});
    run_help(0);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(text(shots[0], 7, 6, 9), "page zero");
    EXPECT_NE(text(shots[0], 6, 4, 62).find("HELP: First"), std::string::npos);
}

TEST_F(HelpTest, TitleTooLongForTheRowStartsInItsFirstColumn)
{
    // width 20: the title row holds 22 columns, "HELP: " and 16 title characters.
    Topic topic{10, 2, 20, 4, {Page{"0123456789ABCDEFGHIJ\n\rx\n\r", {}}}, 0};
    put_file(testing_support::file({topic}));
    capture();
    keys({27});
    run_help(0);
    ASSERT_EQ(shots.size(), 1u);
    // The centring sum of the first test would give (23 - 20 - 6) / 2, below zero, so the title
    // starts in column 11 instead. Its last four characters, GHIJ, do not fit and are cut.
    EXPECT_EQ(text(shots[0], 11, 3, 22), "HELP: 0123456789ABCDEF");
    EXPECT_EQ(shots[0].at(33, 3).ch, 179); // the frame stands
    EXPECT_EQ(shots[0].at(11, 4).ch, 196); // the separator is not overwritten
}

TEST_F(HelpTest, ReaderWordsAreLittleEndianAndTheTopicTableIsRead)
{
    std::vector<std::uint8_t> bytes = {3, 0, 0x10, 0x20, 0x30, 0x40, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x80};
    put_file(bytes);
    auto file = file_open_read(help_file_name); // its records lie past its end: no help file to open
    ASSERT_TRUE(file);
    read_topic_table(topic_offsets, *file);
    EXPECT_EQ(help_topic_count, 3);
    EXPECT_EQ(topic_offsets[0], 0x40302010u);
    EXPECT_EQ(topic_offsets[1], 0xFFFFFFFFu);
    EXPECT_EQ(topic_offsets[2], 0x80000001u);
    file->seek(6, true);
    EXPECT_EQ(read_help_word(*file), -1);
    file->seek(12, true);
    EXPECT_EQ(read_help_word(*file), static_cast<std::int16_t>(0x8000));
    EXPECT_EQ(read_help_word(*file), 0); // beyond the end
}

TEST_F(HelpTest, LinkTargetsFollowThePageText)
{
    put_file(testing_support::single("T\n\r`a` `b`\n\r", {4, -1}));
    auto file = open_help_file();
    read_topic_table(topic_offsets, *file);
    HelpTopic record;
    ASSERT_TRUE(read_help_topic(topic_offsets, *file, 0, 0, record));
    EXPECT_EQ(record.page_count, 1);
    // The targets lie directly behind the text and read_link_targets is given no position, so the
    // text has to be read first.
    read_page_text(*file, record);
    // T, LF and CR are 3 bytes, the two links with the blank between them 7, and the last line end
    // 2.
    EXPECT_EQ(text_length, 12);
    read_link_targets(*file);
    EXPECT_EQ(target_count, 2);
    EXPECT_EQ(link_targets[0], 4);
    EXPECT_EQ(link_targets[1], -1);
}
