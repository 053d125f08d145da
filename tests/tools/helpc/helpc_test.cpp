// The help compiler: the shipped help source round-trips through compile and dump, UTF-8 source
// becomes code page 437, --check names every limit a small bad file breaks, bad source fails with
// every error's line and column and leaves no output, and --preview draws a page.
#include "help/help_bytes.h"
#include "help/help_file.h"
#include "help_binary.h"
#include "help_check.h"
#include "help_source.h"
#include "helpc_options.h"
#include "platform/cp437.h"
#include "support/command.h"
#include "support/source_tree.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

using testing_support::Page;
using testing_support::Topic;

namespace {

// One fresh directory per test process (tests of this file run in parallel processes and
// builds), removed when the process ends.
std::string temp_dir()
{
    static const testing_support::TempDir dir("vx420-helpc");
    return dir.path.string();
}

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string shipped_source() { return read_text(std::string(VX420_SOURCE_DIR) + "/help/vx420dg.help"); }

struct Outcome {
    int status;
    std::string out, err;
};

// Runs the built compiler with the arguments, its output captured in files.
Outcome run_helpc(const std::string& args)
{
    const std::string dir = temp_dir();
    const std::string out = dir + "/helpc.out", err = dir + "/helpc.err";
    const std::string command = std::string(VX420_BUILD_DIR) + "/vx420-helpc " + args + " >" + out + " 2>" + err;
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(out), read_text(err)};
}

std::string write_temp(const std::string& name, const std::string& text)
{
    const std::string path = temp_dir() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

} // namespace

TEST(HelpCompiler, ShippedSourceRoundTripsAndHoldsEveryHelpContext)
{
    std::vector<helpc::SourceError> errors;
    const auto source = helpc::parse_help_source(shipped_source(), errors);
    ASSERT_EQ(errors.size(), 0u) << "line " << errors[0].line << ": " << errors[0].message;
    EXPECT_TRUE(helpc::missing_topics(source).empty());
    const auto bytes = helpc::encode_help_file(source);
    const auto problems = helpc::check_help_file(bytes);
    for (const auto& v : problems) ADD_FAILURE() << helpc::format_violation("shipped", v);

    helpc::HelpSource decoded;
    std::vector<std::string> warnings;
    std::string decode_error;
    ASSERT_TRUE(helpc::decode_help_file(bytes, decoded, warnings, &decode_error)) << decode_error;
    EXPECT_TRUE(warnings.empty());
    const std::string dumped = helpc::write_help_source(decoded);
    const auto again = helpc::parse_help_source(dumped, errors);
    ASSERT_EQ(errors.size(), 0u) << "dump line " << errors[0].line << ": " << errors[0].message;
    EXPECT_EQ(helpc::encode_help_file(again), bytes);
    EXPECT_EQ(helpc::write_help_source(again), dumped);

    // Every topic a screen uses as its help context, and the index links to all the others.
    std::vector<int> numbers;
    for (const auto& t : source.topics) numbers.push_back(t.number);
    EXPECT_EQ(numbers, (std::vector<int>{0, 2, 3, 6, 7, 8, 13, 16, 17}));
    auto index_targets = source.topics[0].pages[0].targets;
    std::sort(index_targets.begin(), index_targets.end());
    EXPECT_EQ(index_targets, (std::vector<std::int16_t>{2, 3, 6, 7, 8, 13, 16, 17}));
    EXPECT_NE(shipped_source().find("F11"), std::string::npos);
    EXPECT_NE(shipped_source().find("F12"), std::string::npos);
}

TEST(HelpCompiler, CompiledPagesUseLfCrLineEndsAndTheLayoutOfTheFormat)
{
    std::vector<helpc::SourceError> errors;
    const auto source = helpc::parse_help_source(
        "topic 1 left 5 top 3 width 60 height 10\npage\ntitle Hi\n|a\\tb `x`{-1}\nend\n", errors);
    ASSERT_EQ(errors.size(), 0u) << errors[0].message;
    const auto bytes = helpc::encode_help_file(source);
    // topic_count 2; topic 0 left out (offset = file length); topic 1's record at 10.
    // clang-format off
    const std::vector<std::uint8_t> expected = {
        2, 0, 0, 0, 0, 0, 10, 0, 0, 0,                    // header
        5, 0, 3, 0, 60, 0, 10, 0, 1, 0, 0, 0,              // record, one page at offset 0
        13, 0, 'H', 'i', 10, 13, 'a', 9, 'b', ' ', '`', 'x', '`', 10, 13, // text
        1, 0, 0xFF, 0xFF};                                 // one target, -1
    std::vector<std::uint8_t> with_end = expected;
    const auto size = static_cast<std::uint32_t>(expected.size());
    with_end[2] = static_cast<std::uint8_t>(size);
    EXPECT_EQ(bytes, with_end);
    EXPECT_TRUE(helpc::check_help_file(bytes).empty());
}

TEST(HelpCompiler, CheckNamesEachLimitABadFileBreaks)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string message;
        int topic;
        std::int64_t offset;
    };
    // clang-format on
    const auto one = [](Topic t) { return testing_support::file({t}); };
    const Topic good{5, 3, 60, 10, {Page{"Title\n\rline\n\r", {}}}, 0};
    auto no_topics = testing_support::file({good});
    no_topics[0] = 0;
    auto too_many = testing_support::file({good});
    too_many[0] = 102;
    std::string long_line(61, 'x');
    std::string many_lines;
    for (int i = 0; i < 11; ++i) many_lines += "l\n\r";
    std::string many_links;
    for (int i = 0; i < 21; ++i) many_links += "`a`";
    auto page_at_500 = testing_support::file({good});
    page_at_500[16] = 500 & 0xFF;
    page_at_500[17] = 500 >> 8;
    // Records start at 6; text_length at 18, the text at 20.
    // clang-format off
    const std::vector<Case> cases = {
        {"no topics", no_topics, "topic_count 0", -1, 0},
        {"too many topics", too_many, "topic_count 102", -1, 0},
        {"left 0", one({0, 3, 60, 10, good.pages, 0}), "left 0 is below 1", 0, 6},
        {"top 0", one({5, 0, 60, 10, good.pages, 0}), "top 0 is below 1", 0, 8},
        {"width 0", one({5, 3, 0, 10, good.pages, 0}), "width 0 is below 1", 0, 10},
        {"width 3", one({5, 3, 3, 10, good.pages, 0}), "width 3 is below 4", 0, 10},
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
    // clang-format on
    for (const auto& c : cases) {
        const auto found = helpc::check_help_file(c.bytes);
        const auto match = std::find_if(found.begin(), found.end(), [&](const helpc::Violation& v) {
            return v.message.find(c.message) != std::string::npos;
        });
        std::string all;
        for (const auto& v : found) all += helpc::format_violation("f", v) + "\n";
        ASSERT_NE(match, found.end()) << c.name << ":\n" << all;
        EXPECT_EQ(match->topic, c.topic) << c.name;
        EXPECT_EQ(match->offset, c.offset) << c.name << ":\n" << all;
    }
    EXPECT_TRUE(helpc::check_help_file(testing_support::file({good})).empty());
}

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
    const std::string again = write_temp("dumped.help", dumped.out);
    ASSERT_EQ(run_helpc(again + " -o " + dir + "/again.F1").status, 0);
    EXPECT_EQ(read_text(output), read_text(dir + "/again.F1"));

    const std::string bad =
        write_temp("bad.F1", std::string("\x01\x00\x06\x00\x00\x00\x00\x00\x03\x00\x0A\x00\x05\x00\x00\x00", 16));
    const Outcome failed = run_helpc("--check " + bad);
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.out.find(bad + ": topic 0, offset 6: left 0 is below 1\n"), std::string::npos) << failed.out;
    EXPECT_NE(failed.out.find(bad + ": topic 0, offset 14: page_count 0 is outside 1 to 10\n"), std::string::npos)
        << failed.out;
}

// Each case has the fault it names, and (with the missing topics allowed) that one only decides.
TEST(HelpCompiler, BadSourceNamesItsLineAndColumnAndLeavesTheOldOutput)
{
    struct Case {
        std::string source;
        int line, column;
        std::string message;
    };
    const std::string head = "topic 0 left 5 top 3 width 20 height 3\npage\ntitle T\n";
    // clang-format off
    const std::vector<Case> cases = {
        {"topic 0 left 0 top 3 width 20 height 3\n", 1, 14, "left must be at least 1"},
        {"topic 0 left 5 top 3 width 3 height 3\n", 1, 28, "width must be at least 4, or the title row cannot hold \"HELP: \""},
        {"topic 0 left 60 top 3 width 20 height 3\n", 1, 29, "the window's right frame would stand in column 83, beyond 80"},
        {"topic 0 left 5 top 3 width 20 height 19\n", 1, 38, "the window's bottom frame would stand in row 25, beyond 24"},
        {"topic 101 left 5 top 3 width 20 height 3\n", 1, 7, "topic 101 is not a topic from 0 to 100"},
        {"# fine\ntopic 0 left 5 top 3\n", 2, 21, "a topic line reads"},
        {"topic 0 left 5 tip 3 width 20 height 3\n", 1, 16, "a topic line reads"},
        {head + "|" + std::string(21, 'x') + "\nend\n", 4, 22, "body line is 21 characters wide, the window 20"},
        {head + "|a\n|b\n|c\n|d\nend\n", 7, 1, "the page has more body lines than the window's 3 rows"},
        {head + "|`link\nend\n", 4, 2, "a link has no closing backquote on its line"},
        {head + "|`link`\nend\n", 4, 8, "a link's closing backquote must be followed by its target, as {6} or {-1}"},
        {head + "|`link`{5}\nend\n", 4, 9, "a link leads to topic 5, which is not defined"},
        {head + "|`link`{300}\nend\n", 4, 9, "link target 300 is not -1 or a topic from 0 to 100"},
        {head + "|\\q\nend\n", 4, 2, "unknown escape \\q"},
        {head + "|x\n", 4, 1, "the last page has no end"},
        {head + "|x\ntopic 2 left 5 top 3 width 20 height 3\npage\ntitle U\nend\n", 5, 1, "the page above has no end line"},
        {"topic 0 left 5 top 3 width 20 height 3\npage\ntitle " + std::string(17, 'T') + "\nend\n", 3, 23,
         "the title has 17 characters, the window's title row 16"},
        {head + "|x\nend\ntopic 0 left 5 top 3 width 20 height 3\n", 6, 7, "topic 0 is defined twice"},
        {head + "stray\nend\n", 4, 1, "inside a page each line is a body line starting with | or end"},
        {"topic 0 left 5 top 3 width 20 height 3\n", 1, 1, "topic 0 has no page"},
        {"  page\n", 1, 3, "a page outside a topic"},
        {head + "|caf\u20AC\nend\n", 4, 5, "'\u20AC' (U+20AC) has no code page 437 form"},
        {head + "|\u00E9a\xE9\nend\n", 4, 4, "byte 0xE9 is not UTF-8; the source is read as UTF-8"},
        {head + "|\u266A\nend\n", 4, 2, "'\u266A' (U+266A) is code page 437 byte 13, which a page reads as a line end"},
        {"topic 0 left 5 top 3 width 20 height 3\npage\ntitle \u00E9\u25CB\nend\n", 3, 8,
         "'\u25CB' (U+25CB) is code page 437 byte 9, which a page reads as a tab"},
    };
    // clang-format on
    const std::string output = temp_dir() + "/never.F1";
    for (const auto& c : cases) {
        std::ofstream(output) << "stale";
        const std::string path = write_temp("bad.help", c.source);
        const Outcome run = run_helpc(path + " -o " + output + " --allow-missing-topics");
        const std::string where = path + ":" + std::to_string(c.line) + ":" + std::to_string(c.column) + ": error: ";
        EXPECT_EQ(run.status, 1) << c.source;
        EXPECT_NE(run.err.find(where + c.message), std::string::npos) << c.source << "\n" << run.err;
        EXPECT_EQ(read_text(output), "stale") << c.source;
    }
}

// An output path that holds something other than a help file to replace is refused in one
// line and left exactly as it was; a compile that fails half-way leaves the old output; the
// source is never touched. A write goes to a file beside the output and is renamed over it.
TEST(HelpCompiler, AnOutputThatWouldDestroySomethingIsRefusedAndTheOldOneKept)
{
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/vx420-helpc-out-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr) << "no temporary folder in /tmp: " << std::strerror(errno);
    const fs::path dir = pattern;
    fs::permissions(dir, fs::perms::all);
    const std::string good = "topic 0 left 5 top 3 width 20 height 3\npage\ntitle T\n|x\nend\n";
    const std::string src = (dir / "a.help").string();
    std::ofstream(src, std::ios::binary) << good;
    const std::string old_help = "old help file bytes";
    const auto old_output = [&](const std::string& name) {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << old_help;
        return path;
    };
    const std::string hard_link = (dir / "link.help").string();
    fs::create_hard_link(src, hard_link);
    // Only root may make a device node; anyone else is shown /dev/null itself, which they could
    // not replace even if the compiler tried (root could: it gets a node of its own).
    std::string device = "/dev/null";
    if (::geteuid() == 0) {
        device = (dir / "null").string();
        ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    }
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string folder = (dir / "folder").string();
    fs::create_directory(folder);
    const fs::path locked = dir / "locked";
    fs::create_directory(locked);
    std::ofstream(locked / "h.F1", std::ios::binary) << old_help;
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const std::string broken = (dir / "broken.help").string();
    std::ofstream(broken, std::ios::binary) << good << "topic 1 left 5 top 3 width 20 height 3\n";

    // Root writes into any folder: the unwritable one is tried as nobody.
    const std::string as_nobody = ::getuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    struct Case {
        std::string command, output, message; // message: the line on stderr (among warnings)
        std::string after;                    // what output holds afterwards; "" when it is no regular file
        fs::file_type type;
    };
    const std::string helpc = std::string(VX420_BUILD_DIR) + "/vx420-helpc ";
    // clang-format off
    const std::vector<Case> cases = {
        {helpc + src + " -o " + src, src, "vx420-helpc: " + src + ": is the input " + src + " itself; it is left alone\n",
         good, fs::file_type::regular},
        {helpc + src + " -o " + hard_link, hard_link,
         "vx420-helpc: " + hard_link + ": is the input " + src + " itself; it is left alone\n", good,
         fs::file_type::regular},
        {helpc + src + " -o " + device, device,
         "vx420-helpc: " + device + ": is a character device, not a regular file; it is left alone\n", "",
         fs::file_type::character},
        {helpc + src + " -o " + fifo, fifo, "vx420-helpc: " + fifo + ": is a FIFO, not a regular file; it is left alone\n",
         "", fs::file_type::fifo},
        {helpc + src + " -o " + folder, folder,
         "vx420-helpc: " + folder + ": is a directory, not a regular file; it is left alone\n", "",
         fs::file_type::directory},
        {as_nobody + helpc + src + " -o " + (locked / "h.F1").string() + " --allow-missing-topics",
         (locked / "h.F1").string(),
         "vx420-helpc: " + (locked / "h.F1").string() + ": cannot be written: Permission denied\n", old_help,
         fs::file_type::regular},
        {helpc + broken + " -o " + old_output("b.F1") + " --allow-missing-topics", (dir / "b.F1").string(),
         broken + ":6:1: error: topic 1 has no page\n", old_help, fs::file_type::regular},
    };
    // clang-format on
    for (const Case& c : cases) {
        const auto run = testing_support::run_command(c.command + " 2>&1");
        EXPECT_EQ(run.status, 1) << c.command;
        if (c.after == old_help)
            EXPECT_NE(run.output.find(c.message), std::string::npos) << c.command << "\n" << run.output;
        else EXPECT_EQ(run.output, c.message) << c.command;
        EXPECT_EQ(fs::symlink_status(c.output).type(), c.type) << c.command;
        if (c.type == fs::file_type::regular) {
            EXPECT_EQ(read_text(c.output), c.after) << c.command;
        }
        EXPECT_EQ(read_text(src), good) << c.command;
    }
    // Nothing but what the cases made: no temporary file stays behind.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> made{"a.help", "b.F1", "broken.help", "fifo", "folder", "link.help", "locked"};
    if (::geteuid() == 0) made.push_back("null");
    EXPECT_EQ(names, made);

    // A good compile replaces the old file whole and keeps its permission bits.
    const std::string out = old_output("c.F1");
    fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const auto run = testing_support::run_command(helpc + src + " -o " + out + " --allow-missing-topics 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(read_text(out).substr(0, 2), std::string("\x01\x00", 2)) << "one topic";
    EXPECT_EQ(fs::status(out).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::permissions(locked, fs::perms::owner_all);
    fs::remove_all(dir);
}

TEST(HelpCompiler, EveryErrorOfASourceIsListedAndTheMissingTopicsAfterThem)
{
    const std::string path = write_temp("many.help", "topic 0 left 5 top 3 width 20 height 3\n"
                                                     "page\n"
                                                     "title T\n"
                                                     "|caf\u20AC\n"
                                                     "|`x`{9}\n"
                                                     "|\\q\n"
                                                     "end\n"
                                                     "topic 2 left 70 top 3 width 20 height 3\n"
                                                     "page\n"
                                                     "title U\n"
                                                     "end\n");
    const std::string output = temp_dir() + "/many.F1";
    const Outcome run = run_helpc(path + " -o " + output);
    EXPECT_EQ(run.status, 1);
    std::string expected = path + ":4:5: error: '\u20AC' (U+20AC) has no code page 437 form\n" + path +
                           ":5:6: error: a link leads to topic 9, which is not defined\n" + path +
                           ":6:2: error: unknown escape \\q; use \\\\, \\t or \\xHH\n" + path +
                           ":8:29: error: the window's right frame would stand in column 93, beyond 80\n";
    for (const auto& use : help_topics_used)
        if (use.topic != 0 && use.topic != 2)
            expected += path + ":1:1: error: topic " + std::to_string(use.topic) +
                        " is missing; the program opens it for " + std::string(use.where) + "\n";
    EXPECT_EQ(run.err, expected);
    EXPECT_FALSE(std::filesystem::exists(output));

    // Reading a line goes on after a fault in it: each of them is named.
    const std::string one_line = write_temp("line.help", "topic 0 left 5 top 3 width 40 height 3\npage\ntitle T\n"
                                                         "|`a`{300} `b`{55} \\q and \\x0A`c`\nend\n");
    const Outcome line = run_helpc(one_line + " -o " + output + " --allow-missing-topics");
    EXPECT_EQ(line.status, 1);
    const std::string at = one_line + ":4:";
    EXPECT_EQ(line.err.substr(0, line.err.find(one_line + ":1:1: warning")),
              at + "6: error: link target 300 is not -1 or a topic from 0 to 100\n" + at +
                  "15: error: a link leads to topic 55, which is not defined\n" + at +
                  "19: error: unknown escape \\q; use \\\\, \\t or \\xHH\n" + at +
                  "26: error: \\x0A and \\x0D would end the line; start a new line instead\n" + at +
                  "33: error: a link's closing backquote must be followed by its target, as {6} or {-1}\n");

    // Beyond twenty errors the rest are counted.
    std::string bogus;
    for (int i = 0; i < 25; ++i) bogus += "bogus\n";
    const Outcome many = run_helpc(write_temp("bogus.help", bogus) + " -o " + output + " --allow-missing-topics");
    EXPECT_EQ(many.status, 1);
    const std::string bogus_path = temp_dir() + "/bogus.help";
    std::istringstream lines(many.err);
    std::vector<std::string> errors;
    for (std::string l; std::getline(lines, l);)
        if (l.find(": error: ") != std::string::npos) errors.push_back(l);
    ASSERT_EQ(errors.size(), 21u) << many.err;
    EXPECT_EQ(errors[0], bogus_path + ":1:1: error: expected topic, page or a # comment");
    EXPECT_EQ(errors[1], bogus_path + ":1:1: error: the source defines no topic");
    EXPECT_EQ(errors[19], bogus_path + ":19:1: error: expected topic, page or a # comment");
    EXPECT_EQ(errors[20], bogus_path + ": error: 6 more errors not listed");
}

// Source in UTF-8 with a byte order mark compiles as without one; UTF-16 and UTF-32 are named in
// one line, however long the file.
TEST(HelpCompiler, AByteOrderMarkIsPassedOverAndWideEncodingsAreNamed)
{
    const std::string good = "topic 0 left 5 top 3 width 20 height 3\npage\ntitle T\n|x\nend\n";
    const std::string output = temp_dir() + "/bom.F1";
    const Outcome plain = run_helpc(write_temp("plain.help", good) + " -o " + output + " --allow-missing-topics");
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string without = read_text(output);
    const Outcome bom =
        run_helpc(write_temp("bom.help", "\xEF\xBB\xBF" + good) + " -o " + output + " --allow-missing-topics");
    EXPECT_EQ(bom.status, 0) << bom.err;
    EXPECT_EQ(read_text(output), without);

    const auto widened = [&](bool big, int width, bool mark) {
        std::string out;
        const std::string text = (mark ? std::string("\uFEFF") : std::string()) + good;
        for (unsigned char c : text) { // ASCII only, apart from the mark
            std::string unit(static_cast<std::size_t>(width), '\0');
            unit[big ? unit.size() - 1 : 0] = static_cast<char>(c);
            out += unit;
        }
        if (mark)
            out.replace(0, static_cast<std::size_t>(3 * width),
                        width == 2 ? (big ? "\xFE\xFF" : "\xFF\xFE")
                                   : (big ? std::string("\0\0\xFE\xFF", 4) : std::string("\xFF\xFE\0\0", 4)));
        return out;
    };
    struct Case {
        bool big;
        int width;
        bool mark;
        std::string name;
    };
    for (const Case& c :
         {Case{false, 2, true, "UTF-16LE"}, Case{true, 2, true, "UTF-16BE"}, Case{false, 2, false, "UTF-16LE"},
          Case{true, 2, false, "UTF-16BE"}, Case{false, 4, true, "UTF-32LE"}, Case{true, 4, false, "UTF-32BE"}}) {
        const std::string path = write_temp("wide.help", widened(c.big, c.width, c.mark));
        const Outcome run = run_helpc(path + " -o " + output);
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.err, path + ":1:1: error: the source is " + c.name +
                               " text, but help source is read as UTF-8; "
                               "convert it first, e.g. iconv -f " +
                               c.name + " -t UTF-8\n")
            << c.name << c.mark;
    }
}

// The compiler's memory follows what it keeps, not what it reads: a 20 MB comment line of bytes
// that are no UTF-8, and a 20 MB line of faults, cost no message each.
TEST(HelpCompiler, AHugeLineOfBadBytesCostsNoMemoryByTheByte)
{
    // The files are made by the shell, so that this process stays small: a child's peak memory
    // counts what it shared with this process before it ran the compiler.
    const std::string tail = "topic 0 left 5 top 3 width 20 height 3\npage\ntitle T\n|x\nend\n";
    const std::string head = write_temp("tail.help", tail);
    const std::string comment = temp_dir() + "/huge.help", faults = temp_dir() + "/faults.help";
    const std::string bytes = "head -c 20000000 /dev/zero | tr '\\0' '\\377'";
    ASSERT_EQ(std::system(("{ printf '# '; " + bytes + "; printf '\\n'; cat " + head + "; } >" + comment).c_str()), 0);
    ASSERT_EQ(std::system(("{ cat " + head + "; printf 'page\\n'; " + bytes + "; printf '\\n'; } >" + faults).c_str()),
              0);
    ASSERT_EQ(std::filesystem::file_size(comment), 20'000'003 + tail.size());
    const std::string output = temp_dir() + "/huge.F1";
    const Outcome run = run_helpc(comment + " -o " + output + " --allow-missing-topics");
    EXPECT_EQ(run.status, 0) << run.err.substr(0, 300);
    const Outcome bad = run_helpc(faults + " -o " + output + " --allow-missing-topics");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find(faults + ":7:1: error: the line is 20000000 bytes long; a page's lines hold at most 76 "
                                    "characters\n"),
              std::string::npos)
        << bad.err.substr(0, 300);
    EXPECT_LT(bad.err.size(), 4000u) << bad.err.substr(0, 300);
    struct rusage usage {};
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "kilobytes at most, of the largest child";
    std::filesystem::remove(comment);
    std::filesystem::remove(faults);
}

TEST(HelpCompiler, TopicsTheProgramOpensMustBeThereUnlessAllowedMissing)
{
    const std::string path =
        write_temp("index.help", "topic 0 left 5 top 3 width 20 height 3\npage\ntitle Index\n|x\nend\n");
    const std::string output = temp_dir() + "/index.F1";
    const Outcome refused = run_helpc(path + " -o " + output);
    EXPECT_EQ(refused.status, 1);
    EXPECT_FALSE(std::filesystem::exists(output));
    const Outcome allowed = run_helpc(path + " -o " + output + " --allow-missing-topics");
    EXPECT_EQ(allowed.status, 0) << allowed.err;
    EXPECT_TRUE(std::filesystem::exists(output));
    for (const auto& use : help_topics_used) {
        const std::string message = ":1:1: %s: topic " + std::to_string(use.topic) +
                                    " is missing; the program opens it for " + std::string(use.where) + "\n";
        const auto with = [&](const char* kind) {
            std::string m = message;
            m.replace(m.find("%s"), 2, kind);
            return path + m;
        };
        const bool lacking = use.topic != 0;
        EXPECT_EQ(refused.err.find(with("error")) != std::string::npos, lacking) << use.topic << "\n" << refused.err;
        EXPECT_EQ(allowed.err.find(with("warning")) != std::string::npos, lacking) << use.topic << "\n" << allowed.err;
    }
    EXPECT_EQ(allowed.err.find("error"), std::string::npos) << allowed.err;
}

// Each character of a title or body line becomes the code page 437 byte with its glyph, and
// --dump writes the glyph back as UTF-8.
TEST(HelpCompiler, Utf8SourceBecomesCodePage437AndDumpsBack)
{
    struct Case {
        std::string text, bytes, dumped;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"caf\u00E9 \u2500", "caf\x82 \xC4", "caf\u00E9 \u2500"},
        {"\u2191\u2193\u2192\u2190\u2195", "\x18\x19\x1A\x1B\x12", "\u2191\u2193\u2192\u2190\u2195"},
        {"\u263A\u2302", "\x01\x7F", "\u263A\u2302"},
        {"\u2554\u2550\u2557 \u2591\u2592\u2593\u2588", "\xC9\xCD\xBB \xB0\xB1\xB2\xDB",
         "\u2554\u2550\u2557 \u2591\u2592\u2593\u2588"},
        {"\u03B1\u00DF\u03C0\u00B1\u00B0\u00BD", "\xE0\xE1\xE3\xF1\xF8\xAB", "\u03B1\u00DF\u03C0\u00B1\u00B0\u00BD"},
        {"\\x82\\t\\xFF", "\x82\t\xFF", "\u00E9\\t\\xFF"},
        {"`\u00FCber`{-1}", "`\x81" "ber`", "`\u00FCber`{-1}"},
    };
    // clang-format on
    for (const auto& c : cases) {
        std::vector<helpc::SourceError> errors;
        const auto source = helpc::parse_help_source(
            "topic 0 left 5 top 3 width 40 height 3\npage\ntitle T\n|" + c.text + "\nend\n", errors);
        ASSERT_EQ(errors.size(), 0u) << c.text << ": " << errors[0].message;
        EXPECT_EQ(source.topics[0].pages[0].lines[0], c.bytes) << c.text;
        const std::string dumped = helpc::write_help_source(source);
        EXPECT_NE(dumped.find("\n|" + c.dumped + "\n"), std::string::npos) << c.text << "\n" << dumped;
    }
    // The title too, through the executable.
    const std::string path =
        write_temp("cafe.help", "topic 0 left 5 top 3 width 40 height 3\npage\ntitle Caf\u00E9 \u2500\n|x\nend\n");
    const std::string output = temp_dir() + "/cafe.F1";
    ASSERT_EQ(run_helpc(path + " -o " + output + " --allow-missing-topics").status, 0);
    EXPECT_NE(read_text(output).find("Caf\x82 \xC4\n\r"), std::string::npos);
    const Outcome dumped = run_helpc("--dump " + output);
    EXPECT_NE(dumped.out.find("\ntitle Caf\u00E9 \u2500\n"), std::string::npos) << dumped.out;
}

// Every byte a body line can hold is dumped as printable UTF-8 or an escape and read back.
TEST(HelpCompiler, EveryByteOfABodyLineDumpsAsTextAndReadsBack)
{
    helpc::HelpSource model;
    model.topics.push_back({0, 1, 1, 70, 10, {helpc::PageSource{"T", {}, {}}}, 1});
    std::string line;
    for (int b = 0; b < 256; ++b) {
        if (b == 9 || b == 10 || b == 13 || b == 96) continue;
        line.push_back(static_cast<char>(b));
        if (line.size() == 64) {
            model.topics[0].pages[0].lines.push_back(line);
            line.clear();
        }
    }
    model.topics[0].pages[0].lines.push_back(line);
    const std::string dumped = helpc::write_help_source(model);
    for (std::size_t at = 0; at < dumped.size();) {
        const std::size_t start = at;
        const auto u = platform::next_utf8(dumped, at);
        ASSERT_TRUE(u.has_value()) << "not UTF-8 at " << start;
        EXPECT_TRUE(*u == '\n' || *u >= 32) << "a control character at " << start;
    }
    std::vector<helpc::SourceError> errors;
    const auto again = helpc::parse_help_source(dumped, errors);
    ASSERT_EQ(errors.size(), 0u) << errors[0].line << ":" << errors[0].column << ": " << errors[0].message;
    EXPECT_EQ(again.topics[0].pages[0].lines, model.topics[0].pages[0].lines);
}

TEST(HelpCompiler, CheckAndDumpSayInOneLineWhenAFileIsNoCompiledHelpFile)
{
    const std::string source = write_temp("text.help", "# a help source\ntopic 0 left 5 top 3 width 20 height 3\n");
    const std::string junk = write_temp("junk.bin", std::string("\xC8\xC9\x02\x03", 4));
    const std::string table_beyond = write_temp("short.F1", std::string("\x05\x00\x06\x00\x00\x00", 6));
    const std::string empty = write_temp("empty.F1", "");
    std::string many(2 + 4 * 102, '\0');
    many[0] = 102;
    many[2] = '\x9A'; // the first topic's offset: just past the table, 410
    many[3] = '\x01';
    const std::string too_many = write_temp("many.F1", many);
    const std::string no_topic = write_temp("none.F1", std::string(8, '\0'));
    const std::string utf16 = write_temp("utf16.help", std::string("\xFF\xFEt\0o\0", 6));
    struct Case {
        std::string args, err;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"--check " + source, source + ": not a compiled help file but text; help source is compiled with vx420-helpc " +
                                  source + " -o FILE\n"},
        {"--dump " + source, source + ": not a compiled help file but text; help source is compiled with vx420-helpc " +
                                 source + " -o FILE\n"},
        {"--check " + junk, junk + ": not a compiled help file: it does not begin with a table of 1 to 101 topics\n"},
        // A file that begins as a help file is told the limit it breaks.
        {"--check " + table_beyond, table_beyond + ": truncated at byte 6: its table of 5 topics needs 22 bytes\n"},
        {"--dump " + too_many, too_many + ": not a help file the program can read: its table holds 102 topics, at most 101\n"},
        {"--check " + no_topic, no_topic + ": not a help file the program can read: its table holds no topic\n"},
        {"--check " + empty, empty + ": is empty, not a compiled help file\n"},
        {"--check " + utf16, utf16 + ": not a compiled help file but UTF-16LE text\n"},
    };
    // clang-format on
    for (const auto& c : cases) {
        const Outcome run = run_helpc(c.args);
        EXPECT_EQ(run.status, 1) << c.args;
        EXPECT_EQ(run.err, c.err) << c.args;
        EXPECT_EQ(run.out, "") << c.args;
    }
}

TEST(HelpCompiler, PreviewDrawsThePageAsTheViewerLaysItOut)
{
    const std::string source = "topic 0 left 1 top 1 width 12 height 2\n"
                               "page\n"
                               "title Caf\u00E9\n"
                               "|See `next`{0}\n"
                               "|\\tx\n"
                               "end\n";
    const std::string expected =
        "topic 0: columns 1 to 16, rows 1 to 6\n"
        "\u250C\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2510\n"
        "\u2502 HELP: Caf\u00E9   \u2502\n"
        "\u251C\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2524\n"
        "\u2502 See n\u0332e\u0332x\u0332t\u0332     \u2502\n"
        "\u2502         x    \u2502\n"
        "\u2514\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2518\n"
        "link 0 \"next\" at column 7, row 4: topic 0\n";
    const std::string path = write_temp("preview.help", source);
    const Outcome from_source = run_helpc("--preview " + path + " 0");
    EXPECT_EQ(from_source.status, 0) << from_source.err;
    EXPECT_EQ(from_source.out, expected);

    const std::string compiled = temp_dir() + "/preview.F1";
    ASSERT_EQ(run_helpc(path + " -o " + compiled + " --allow-missing-topics").status, 0);
    EXPECT_EQ(run_helpc("--preview " + compiled + " 0").out, expected);

    const Outcome absent = run_helpc("--preview " + compiled + " 5");
    EXPECT_EQ(absent.status, 1);
    EXPECT_EQ(absent.err, compiled + ": topic 5 cannot be shown: it is not in the file, has no page or its window lies "
                                     "off the screen\n");
    const Outcome bad = run_helpc("--preview " + write_temp("bad.help", "page\n") + " 0");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("bad.help:1:1: error: a page outside a topic\n"), std::string::npos) << bad.err;
}

TEST(HelpCompiler, OptionsAreReadIntoTheirRecord)
{
    using Action = helpc::HelpcOptions::Action;
    const std::string long_argument(90, 'y');
    struct Case {
        std::vector<const char*> args;
        Action action;
        std::string source, output, file;
        int topic;
        bool allow;
        std::string message;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {{"--help"}, Action::help, "", "", "", 0, false, ""},
        {{"src", "--version"}, Action::version, "src", "", "", 0, false, ""},
        {{"-h"}, Action::help, "", "", "", 0, false, ""},
        {{"-V"}, Action::version, "", "", "", 0, false, ""},
        {{"src", "-o", "out"}, Action::compile, "src", "out", "", 0, false, ""},
        {{"-o", "out", "src", "--allow-missing-topics"}, Action::compile, "src", "out", "", 0, true, ""},
        {{"-o", "out", "--", "-src"}, Action::compile, "-src", "out", "", 0, false, ""},
        {{"--check", "f"}, Action::check, "", "", "f", 0, false, ""},
        {{"--dump", "f"}, Action::dump, "", "", "f", 0, false, ""},
        {{"--preview", "f", "17"}, Action::preview, "", "", "f", 17, false, ""},
        {{"--preview", "f", "101"}, Action::error, "", "", "", 0, false,
         "--preview: TOPIC must be a topic number from 0 to 100, not '101'"},
        {{"--preview", "f", "2x"}, Action::error, "", "", "", 0, false,
         "--preview: TOPIC must be a topic number from 0 to 100, not '2x'"},
        {{"--preview", "f"}, Action::error, "", "", "", 0, false, "--preview needs FILE and TOPIC"},
        {{"src", "-o"}, Action::error, "", "", "", 0, false, "-o needs a file"},
        {{"src", "-o=out"}, Action::compile, "src", "out", "", 0, false, ""},
        {{"--check=f"}, Action::check, "", "", "f", 0, false, ""},
        {{"--preview=f", "3"}, Action::preview, "", "", "f", 3, false, ""},
        {{"src", "-o", "--check"}, Action::error, "", "", "", 0, false,
         "-o needs a file; --check is an option (to mean a file of that name, give -o=./--check)"},
        {{"src", "-o", "./--check"}, Action::compile, "src", "./--check", "", 0, false, ""},
        {{"src", "-o", "x", "--allow-missing-topics=yes"}, Action::error, "", "", "", 0, false,
         "--allow-missing-topics takes no value"},
        {{"--help=1"}, Action::error, "", "", "", 0, false, "--help takes no value"},
        {{"src"}, Action::error, "", "", "", 0, false, "SOURCE 'src' needs -o FILE, the help file to write"},
        {{}, Action::error, "", "", "", 0, false,
         "nothing to do: give SOURCE -o FILE, --check FILE, --dump FILE or --preview FILE TOPIC"},
        {{"--check", "a", "--dump", "b"}, Action::error, "", "", "", 0, false, "--dump cannot be given with --check"},
        {{"s", "-o", "a", "-o", "b"}, Action::error, "", "", "", 0, false, "-o is given twice"},
        {{"-o", "x"}, Action::error, "", "", "", 0, false, "-o needs a SOURCE to compile"},
        {{"--check", "f", "src"}, Action::error, "", "", "", 0, false, "--check takes no SOURCE, but 'src' was given"},
        {{"--check", "f", "--allow-missing-topics"}, Action::error, "", "", "", 0, false,
         "--allow-missing-topics goes with -o only"},
        {{"--frob"}, Action::error, "", "", "", 0, false, "unknown option '--frob'"},
        {{"a", "b", "-o", "x"}, Action::error, "", "", "", 0, false, "one SOURCE only, not also 'b'"},
        {{"--check", "f", long_argument.c_str()}, Action::error, "", "", "", 0, false,
         "--check takes no SOURCE, but '" + std::string(80, 'y') + "'... (90 characters) was given"},
    };
    // clang-format on
    for (const auto& c : cases) {
        std::vector<const char*> argv{"vx420-helpc"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string shown;
        for (const char* a : c.args) shown += std::string(a) + " ";
        const auto o = helpc::parse_helpc_options(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(o.action, c.action) << shown;
        EXPECT_EQ(o.message, c.message) << shown;
        if (c.action == Action::error) continue;
        EXPECT_EQ(o.source, c.source) << shown;
        EXPECT_EQ(o.output, c.output) << shown;
        EXPECT_EQ(o.file, c.file) << shown;
        EXPECT_EQ(o.topic, c.topic) << shown;
        EXPECT_EQ(o.allow_missing_topics, c.allow) << shown;
    }
}

TEST(HelpCompiler, HelpVersionAndBadUsageAsTheOtherExecutablesHaveThem)
{
    const Outcome version = run_helpc("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "vx420-helpc 1.0.0\nCopyright 2026 The VX420 diagnostics developers. MIT licence.\n");
    const Outcome help = run_helpc("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, helpc::helpc_usage());
    for (const char* option : {"-o FILE", "--check FILE", "--dump FILE", "--preview FILE TOPIC",
                               "--allow-missing-topics", "--help", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const Outcome bad = run_helpc("--frob");
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "vx420-helpc: unknown option '--frob'\n" + std::string(helpc::helpc_usage()));
}
