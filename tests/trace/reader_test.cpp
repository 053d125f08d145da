// The trace reader against what a file may hold: good lines in any JSON spelling, and lines that
// are no trace lines (junk, huge numbers, huge lines), each named with its number and skipped.
#include "trace/trace_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Read {
    std::vector<trace::Access> accesses;
    std::vector<std::string> problems;
    std::uint64_t bad = 0, lines = 0;
};

Read read_all(const std::string& text)
{
    std::FILE* f = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (text.empty()) f = std::tmpfile();
    Read out;
    trace::TraceReader reader(f);
    trace::Access a;
    while (reader.next(a)) out.accesses.push_back(a);
    out.problems = reader.problems();
    out.bad = reader.bad_lines();
    out.lines = reader.lines();
    std::fclose(f);
    return out;
}

TEST(TraceReader, ReadsTheLinesTheProgramsWrite)
{
    const Read r = read_all(
        "{\"t_us\":1002511,\"dir\":\"out\",\"port\":779,\"value\":52}\n"
        "{\"t_us\":1002515,\"dir\":\"in\",\"port\":769,\"value\":255,\"count\":1200,\"last_us\":1003900}\r\n"
        "\n"
        "  { \"value\" : 3, \"port\":1019, \"dir\":\"out\", \"t_us\":1002517, \"refused\":true, \"new\":[1] }\n"
        "{\"t_us\":9007199254740992,\"dir\":\"in\",\"port\":65535,\"value\":0,\"count\":1000,"
        "\"last_us\":9007199254740992}");
    ASSERT_EQ(r.accesses.size(), 4u);
    EXPECT_EQ(r.bad, 0u);
    EXPECT_EQ(r.lines, 5u);
    const trace::Access& a = r.accesses[0];
    EXPECT_EQ(a.t_us, 1002511);
    EXPECT_EQ(a.last_us, 1002511);
    EXPECT_TRUE(a.out);
    EXPECT_EQ(a.port, 779);
    EXPECT_EQ(a.value, 52);
    EXPECT_EQ(a.count, 1u);
    EXPECT_EQ(a.line, 1u);
    EXPECT_EQ(r.accesses[1].count, 1200u);
    EXPECT_EQ(r.accesses[1].last_us, 1003900);
    EXPECT_FALSE(r.accesses[1].out);
    EXPECT_TRUE(r.accesses[2].refused);
    EXPECT_EQ(r.accesses[2].line, 4u);
    EXPECT_EQ(r.accesses[3].t_us, trace::max_time_us);
}

TEST(TraceReader, NamesAndSkipsWhatIsNoTraceLine)
{
    struct Case {
        std::string line;
        std::string why;
    };
    const std::vector<Case> cases = {
        {std::string("\x7f"
                     "ELF\x02\x01\x00\x00junk",
                     13),
         "not a JSON object"},
        {"[1,2,3]", "not a JSON object"},
        {"{\"t_us\":1,\"dir\":\"in\",\"port\":769", "not a JSON object"},
        {"{\"dir\":\"in\",\"port\":769,\"value\":1}", "no \"t_us\""},
        {"{\"t_us\":-5,\"dir\":\"in\",\"port\":769,\"value\":1}",
         "\"t_us\" is not a whole number from 0 to 9007199254740992"},
        {"{\"t_us\":1e300,\"dir\":\"in\",\"port\":769,\"value\":1}",
         "\"t_us\" is not a whole number from 0 to 9007199254740992"},
        {"{\"t_us\":99999999999999999999999999,\"dir\":\"in\",\"port\":769,\"value\":1}",
         "\"t_us\" is not a whole number from 0 to 9007199254740992"},
        {"{\"t_us\":1,\"dir\":\"in\",\"port\":65536,\"value\":1}", "\"port\" is not a whole number from 0 to 65535"},
        {"{\"t_us\":1,\"dir\":\"in\",\"port\":769,\"value\":256}", "\"value\" is not a whole number from 0 to 255"},
        {"{\"t_us\":1,\"dir\":\"in\",\"port\":769,\"value\":\"1\"}", "\"value\" is not a whole number from 0 to 255"},
        {"{\"t_us\":1,\"dir\":\"up\",\"port\":769,\"value\":1}", "\"dir\" is not \"in\" or \"out\""},
        {"{\"t_us\":1,\"dir\":\"in\",\"port\":769,\"value\":1,\"count\":0}", "\"count\" is 0"},
        {"{\"t_us\":1,\"dir\":\"in\",\"port\":769,\"value\":1,\"count\":1000000001}",
         "\"count\" is not a whole number from 0 to 1000000000"},
        {"{\"t_us\":9,\"dir\":\"in\",\"port\":769,\"value\":1,\"count\":2,\"last_us\":8}",
         "\"last_us\" is before \"t_us\""},
        {"{\"t_us\":1,\"dir\":\"in\",\"port\":769,\"value\":1,\"refused\":1}", "\"refused\" is not true or false"},
        {"{\"t_us\":1,\"dir\":\"in\",\"port\":769,\"value\":1}" + std::string(5000, ' '), "longer than 4096 bytes"},
    };
    const std::string good = "{\"t_us\":1,\"dir\":\"in\",\"port\":769,\"value\":1}\n";
    for (const Case& c : cases) {
        const Read r = read_all(good + c.line + "\n" + good);
        EXPECT_EQ(r.accesses.size(), 2u) << c.why;
        EXPECT_EQ(r.bad, 1u) << c.why;
        ASSERT_EQ(r.problems.size(), 1u) << c.why;
        EXPECT_EQ(r.problems[0], "line 2: " + c.why);
        if (r.accesses.size() == 2) {
            EXPECT_EQ(r.accesses[1].line, 3u) << c.why;
        }
    }
}

TEST(TraceReader, KeepsTheFirstProblemsAndCountsTheRest)
{
    std::string text;
    for (int i = 0; i < 25; ++i) text += "junk\n";
    text += std::string(3 * 64 * 1024, 'x'); // a last line of several blocks, no newline
    const Read r = read_all(text);
    EXPECT_TRUE(r.accesses.empty());
    EXPECT_EQ(r.bad, 26u);
    EXPECT_EQ(r.lines, 26u);
    ASSERT_EQ(r.problems.size(), trace::TraceReader::kept_problems);
    EXPECT_EQ(r.problems.back(), "line 10: not a JSON object");
}

} // namespace
