// The help compiler: the shipped help source round-trips through compile and dump, --check names
// every limit a small bad file breaks, and bad source fails with its line and leaves no output.
#include "help/help_file.h"
#include "help_binary.h"
#include "help_bytes.h"
#include "help_check.h"
#include "help_source.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

using help_bytes::Page;
using help_bytes::Topic;

namespace {

// One directory per test process: tests of this file run in parallel processes (and builds).
std::string temp_dir()
{
    // The initialiser runs once, on the first call, so the directory exists before any path in it
    // is used and later calls return the same name.
    static const std::string dir = [] {
        std::string d = ::testing::TempDir() + "/vx420-helpc-" + std::to_string(::getpid());
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}


std::string read_text(const std::string& path)
{
    // Binary mode keeps CR and LF bytes as they are, which the comparison of compiled files needs.
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string shipped_source() { return read_text(std::string(VX420_SOURCE_DIR) + "/help/vx420dg.help"); }

// The exit status, or -1 if the command did not exit normally, with all that it wrote to standard
// output and standard error.
struct Outcome {
    int status;
    std::string out, err;
};

// Runs the built compiler with the arguments, its output captured in files.
Outcome run_helpc(const std::string& args)
{
    const std::string dir = temp_dir();
    // Each run overwrites the same two files, so they are read back into the Outcome before the
    // function returns.
    const std::string out = dir + "/helpc.out", err = dir + "/helpc.err";
    const std::string command = std::string(VX420_BUILD_DIR) + "/vx420-helpc " + args + " >" + out + " 2>" + err;
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code: on Linux an exit with 1 arrives as
    // 256, and WEXITSTATUS turns it back into 1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(out), read_text(err)};
}

std::string write_temp(const std::string& name, const std::string& text)
{
    const std::string path = temp_dir() + "/" + name;
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // its path is handed to the compiler.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

} // namespace

// Source goes to bytes, bytes are decoded and dumped as source again, and that dump is compiled
// once more. Equal bytes at both ends show that the dump keeps all that the compiled file holds.
TEST(HelpCompiler, ShippedSourceRoundTripsAndHoldsEveryHelpContext)
{
    helpc::SourceError error{};
    const auto source = helpc::parse_help_source(shipped_source(), error);
    ASSERT_TRUE(source) << "line " << error.line << ": " << error.message;
    const auto bytes = helpc::encode_help_file(*source);
    const auto problems = helpc::check_help_file(bytes);
    // Each violation is a failure of its own and the test runs on, so one run lists them all.
    for (const auto& v : problems) ADD_FAILURE() << helpc::format_violation("shipped", v);

    helpc::HelpSource decoded;
    std::vector<std::string> warnings;
    std::string decode_error;
    ASSERT_TRUE(helpc::decode_help_file(bytes, decoded, warnings, decode_error)) << decode_error;
    EXPECT_TRUE(warnings.empty());
    const std::string dumped = helpc::write_help_source(decoded);
    const auto again = helpc::parse_help_source(dumped, error);
    ASSERT_TRUE(again) << "dump line " << error.line << ": " << error.message;
    EXPECT_EQ(helpc::encode_help_file(*again), bytes);
    // The second dump is compared with the first, not with the shipped text, because a dump is
    // made from the bytes alone and cannot know how the source was laid out.
    EXPECT_EQ(helpc::write_help_source(*again), dumped);

    // Every topic a screen uses as its help context, and the index links to all the others.
    std::vector<int> numbers;
    for (const auto& t : source->topics) numbers.push_back(t.number);
    // The comparison covers order as well as content, so the source must list its topics by rising
    // number. Gaps such as 1, 4 and 5 are expected.
    EXPECT_EQ(numbers, (std::vector<int>{0, 2, 3, 6, 7, 8, 13, 16, 17}));
    auto index_targets = source->topics[0].pages[0].targets;
    // Sorted because the index may show its links in any order. The targets must be the numbers
    // above without 0, the index itself, and with no duplicates.
    std::sort(index_targets.begin(), index_targets.end());
    EXPECT_EQ(index_targets, (std::vector<std::int16_t>{2, 3, 6, 7, 8, 13, 16, 17}));
    EXPECT_NE(shipped_source().find("F11"), std::string::npos);
    EXPECT_NE(shipped_source().find("F12"), std::string::npos);
}

TEST(HelpCompiler, CompiledPagesUseLfCrLineEndsAndTheLayoutOfTheFormat)
{
    helpc::SourceError error{};
    // The doubled backslash leaves \t as two characters in the help source; the compiler turns
    // them into byte 9. The {-1} does not appear in the page text but becomes an entry in the
    // target list behind it.
    const auto source = helpc::parse_help_source(
        "topic 1 left 5 top 3 width 60 height 10\npage\ntitle Hi\n|a\\tb `x`{-1}\nend\n", error);
    ASSERT_TRUE(source) << error.message;
    const auto bytes = helpc::encode_help_file(*source);
    // topic_count 2; topic 0 left out (offset = file length); topic 1's record at 10.
    const std::vector<std::uint8_t> expected = {
        2, 0, 0, 0, 0, 0, 10, 0, 0, 0,                    // header
        5, 0, 3, 0, 60, 0, 10, 0, 1, 0, 0, 0,              // record, one page at offset 0
        13, 0, 'H', 'i', 10, 13, 'a', 9, 'b', ' ', '`', 'x', '`', 10, 13, // text
        1, 0, 0xFF, 0xFF};                                 // one target, -1
    std::vector<std::uint8_t> with_end = expected;
    const auto size = static_cast<std::uint32_t>(expected.size());
    // A topic left out gets the file length as its offset: 10 bytes of header, 12 of record, 2 of
    // text length, 13 of text and 4 of targets make 41. That fits in the low byte, so the other
    // three stay 0.
    with_end[2] = static_cast<std::uint8_t>(size);
    EXPECT_EQ(bytes, with_end);
    // The checker must accept the gap: an offset equal to the file length marks an absent topic,
    // not a damaged one.
    EXPECT_TRUE(helpc::check_help_file(bytes).empty());
}

TEST(HelpCompiler, CheckNamesEachLimitABadFileBreaks)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        // Part of the expected message is enough; the full wording is left open.
        std::string message;
        // -1 stands for a problem of the whole file, such as a bad topic count.
        int topic;
        // Byte position in the file of the field or line at fault. With the text T LF CR `a` LF CR
        // at 20 to 27, the body line starts at 23, the target count is at 28 and the first target
        // at 30.
        std::int64_t offset;
    };
    const auto one = [](Topic t) { return help_bytes::file({t}); };
    // The cases vary this topic, and it must pass the check itself, as the last line of the test
    // makes sure.
    const Topic good{5, 3, 60, 10, {Page{"Title\n\rline\n\r", {}}}, 0};
    auto no_topics = help_bytes::file({good});
    // Byte 0 is the low byte of the topic count; the rest of the file stays as it was.
    no_topics[0] = 0;
    auto too_many = help_bytes::file({good});
    // 102 topics would run from 0 to 101, past 100, the highest number a help source may use.
    too_many[0] = 102;
    // One character more than the width of 60. The tab case reaches the same 61 with 53 characters
    // and the 8 blanks of a tab.
    std::string long_line(61, 'x');
    std::string many_lines;
    for (int i = 0; i < 11; ++i) many_lines += "l\n\r";
    std::string many_links;
    // 21 links of one letter show as only 21 columns, so the line stays within the width and the
    // number of links is what breaks a limit.
    for (int i = 0; i < 21; ++i) many_links += "`a`";
    auto page_at_500 = help_bytes::file({good});
    // Bytes 16 and 17 hold the page's offset, low byte first: 500 is stored as 244 and 1. It
    // counts from the end of the page table at 18, hence the 518 expected below.
    page_at_500[16] = 500 & 0xFF;
    page_at_500[17] = 500 >> 8;
    // Records start at 6; text_length at 18, the text at 20.
    const std::vector<Case> cases = {
        {"no topics", no_topics, "topic_count 0", -1, 0},
        {"too many topics", too_many, "topic_count 102", -1, 0},
        {"left 0", one({0, 3, 60, 10, good.pages, 0}), "left 0 is below 1", 0, 6},
        {"top 0", one({5, 0, 60, 10, good.pages, 0}), "top 0 is below 1", 0, 8},
        {"width 0", one({5, 3, 0, 10, good.pages, 0}), "width 0 is below 1", 0, 10},
        {"height 0", one({5, 3, 60, 0, good.pages, 0}), "height 0 is below 1", 0, 12},
        {"right beyond 80", one({20, 3, 60, 10, good.pages, 0}), "column 83, beyond 80", 0, 10},
        {"bottom beyond 24", one({5, 3, 60, 19, good.pages, 0}), "row 25, beyond 24", 0, 12},
        {"no pages", one({5, 3, 60, 10, {}, 0}), "page_count 0", 0, 14},
        {"eleven pages", one({5, 3, 60, 10, std::vector<Page>(11, good.pages[0]), 0}), "page_count 11", 0, 14},
        {"text too long", one({5, 3, 60, 10, {Page{"T\n\r" + std::string(2078, 'x') + "\n\r", {}}}, 0}),
         "text_length 2083", 0, 18},
        {"title without LF", one({5, 3, 60, 10, {Page{"Title", {}}}, 0}), "no LF", 0, 20},
        {"title too long", one({5, 3, 60, 10, {Page{std::string(57, 'T') + "\n\rx\n\r", {}}}, 0}),
         "title has 57 characters", 0, 20},
        {"body line too wide", one({5, 3, 60, 10, {Page{"T\n\r" + long_line + "\n\r", {}}}, 0}),
         "61 characters", 0, 23},
        {"tab widens a line", one({5, 3, 60, 10, {Page{"T\n\r" + std::string(53, 'x') + "\t\n\r", {}}}, 0}),
         "61 characters", 0, 23},
        {"too many lines", one({5, 3, 60, 10, {Page{"T\n\r" + many_lines, {}}}, 0}), "11 body lines", 0, 20},
        {"too many links", one({5, 3, 60, 10, {Page{"T\n\r" + many_links + "\n\r", std::vector<std::int16_t>(21, -1)}}, 0}),
         "21 links", 0, 20},
        {"link text too long", one({5, 3, 60, 10, {Page{"T\n\r`" + std::string(60, 'L') + "`\n\r", {-1}}}, 0}),
         "link text has 60", 0, 23},
        {"link over a line end", one({5, 3, 60, 10, {Page{"T\n\r`a\n\rb`\n\r", {-1}}}, 0}), "over a line end", 0, 23},
        {"unpaired backquote", one({5, 3, 60, 10, {Page{"T\n\r`a\n\r", {-1}}}, 0}), "over a line end", 0, 23},
        {"bytes after the last line end", one({5, 3, 60, 10, {Page{"T\n\rx\n\rlost", {}}}, 0}), "not shown", 0, 26},
        {"targets differ from links", one({5, 3, 60, 10, {Page{"T\n\r`a`\n\r", {}}}, 0}), "differs from the 1 links", 0, 28},
        {"too many targets", one({5, 3, 60, 10, {Page{"T\n\rx\n\r", std::vector<std::int16_t>(21, -1)}}, 0}),
         "target_count 21", 0, 26},
        {"target to no topic", one({5, 3, 60, 10, {Page{"T\n\r`a`\n\r", {1}}}, 0}), "target 1 of link 0", 0, 30},
        {"target 255", one({5, 3, 60, 10, {Page{"T\n\r`a`\n\r", {255}}}, 0}), "target 255 of link 0", 0, 30},
        {"page beyond the file", page_at_500, "beyond the end", 0, 518},
    };
    for (const auto& c : cases) {
        const auto found = helpc::check_help_file(c.bytes);
        // A bad file may break several limits at once, so the expected message is looked for among
        // all that were found.
        const auto match = std::find_if(found.begin(), found.end(), [&](const helpc::Violation& v) {
            return v.message.find(c.message) != std::string::npos;
        });
        std::string all;
        for (const auto& v : found) all += helpc::format_violation("f", v) + "\n";
        // This has to be an ASSERT: without a match the iterator is end() and must not be
        // dereferenced below.
        ASSERT_NE(match, found.end()) << c.name << ":\n" << all;
        EXPECT_EQ(match->topic, c.topic) << c.name;
        EXPECT_EQ(match->offset, c.offset) << c.name << ":\n" << all;
    }
    // The unchanged topic gives no violation, so those found above come from what each case
    // changed.
    EXPECT_TRUE(helpc::check_help_file(help_bytes::file({good})).empty());
}

// The same round trip as in the first test, but through the built program: its options, exit
// statuses, output streams and files.
TEST(HelpCompiler, CommandLineCompilesChecksAndDumps)
{
    const std::string dir = temp_dir();
    const std::string source = std::string(VX420_SOURCE_DIR) + "/help/vx420dg.help";
    const std::string output = dir + "/round.F1";
    ASSERT_EQ(run_helpc(source + " -o " + output).status, 0);
    const Outcome checked = run_helpc("--check " + output);
    EXPECT_EQ(checked.status, 0) << checked.out;
    const Outcome dumped = run_helpc("--dump " + output);
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    // --dump writes the source to standard output, so the captured text can be compiled again as a
    // file.
    const std::string again = write_temp("dumped.help", dumped.out);
    ASSERT_EQ(run_helpc(again + " -o " + dir + "/again.F1").status, 0);
    EXPECT_EQ(read_text(output), read_text(dir + "/again.F1"));

    // The length 16 is needed because the bytes contain zeros, at which a plain C string would
    // end. They are a count of 1, offset 6, then left 0, top 3, width 10, height 5 and page count
    // 0, which puts left at 6 and the page count at 14.
    const std::string bad = write_temp("bad.F1", std::string("\x01\x00\x06\x00\x00\x00\x00\x00\x03\x00\x0A\x00\x05\x00\x00\x00", 16));
    const Outcome failed = run_helpc("--check " + bad);
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.out.find(bad + ": topic 0, offset 6: left 0 is below 1\n"), std::string::npos) << failed.out;
    // Both problems must come out of one run: the check goes on after the first.
    EXPECT_NE(failed.out.find(bad + ": topic 0, offset 14: page_count 0 is outside 1 to 10\n"), std::string::npos)
        << failed.out;
}

TEST(HelpCompiler, BadSourceNamesItsLineAndLeavesNoOutput)
{
    struct Case {
        std::string source;
        int line;
        std::string message;
    };
    const std::string head = "topic 0 left 5 top 3 width 20 height 3\npage\ntitle T\n";
    // Most cases go just over a limit: 21 characters for width 20, a title of 17 where 16 fit
    // beside "HELP: ". Too many body lines are reported at the end line, 4 + 4 = 8, but a link to
    // an undefined topic at the line of the link, although a later topic could still have defined
    // it.
    const std::vector<Case> cases = {
        {"topic 0 left 0 top 3 width 20 height 3\n", 1, "at least 1"},
        {"topic 0 left 60 top 3 width 20 height 3\n", 1, "column 83, beyond 80"},
        {"topic 0 left 5 top 3 width 20 height 19\n", 1, "row 25, beyond 24"},
        {"topic 101 left 5 top 3 width 20 height 3\n", 1, "not a topic from 0 to 100"},
        {"# fine\ntopic 0 left 5 top 3\n", 2, "a topic line reads"},
        {head + "|" + std::string(21, 'x') + "\nend\n", 4, "21 characters wide"},
        {head + "|a\n|b\n|c\n|d\nend\n", 8, "4 body lines"},
        {head + "|`link\nend\n", 4, "no closing backquote"},
        {head + "|`link`\nend\n", 4, "followed by its target"},
        {head + "|`link`{5}\nend\n", 4, "topic 5, which is not defined"},
        {head + "|`link`{300}\nend\n", 4, "not -1 or a topic"},
        {head + "|\\q\nend\n", 4, "unknown escape"},
        {head + "|x\n", 4, "no end"},
        {"topic 0 left 5 top 3 width 20 height 3\npage\ntitle " + std::string(17, 'T') + "\n", 3, "title has 17"},
        {head + "|x\nend\ntopic 0 left 5 top 3 width 20 height 3\n", 6, "defined twice"},
        {head + "stray\nend\n", 4, "body line starting with |"},
        {"topic 0 left 5 top 3 width 20 height 3\n", 1, "has no page"},
    };
    const std::string output = temp_dir() + "/never.F1";
    for (const auto& c : cases) {
        // An old output file is put there first, so its absence afterwards shows that a failed run
        // removes it and does not merely write nothing.
        std::ofstream(output) << "stale";
        const std::string path = write_temp("bad.help", c.source);
        const Outcome run = run_helpc(path + " -o " + output);
        EXPECT_EQ(run.status, 1) << c.source;
        EXPECT_NE(run.err.find(path + ":" + std::to_string(c.line) + ": "), std::string::npos) << c.source << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.source << run.err;
        EXPECT_FALSE(std::filesystem::exists(output)) << c.source;
    }
}
