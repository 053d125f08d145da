// The trace reader against what a file may hold: good lines in any JSON spelling, and lines that
// are no trace lines (junk, huge numbers, huge lines), each named with its number and skipped.
#include "trace/trace_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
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
        {"{\"t_us\":1,\"dir\":\"in\",\"port\":769,\"value\":1,\"value\":2}", "the key \"value\" is given twice"},
        {"{\"t_us\":01,\"dir\":\"in\",\"port\":769,\"value\":1}", "not a JSON object"},
        {"{\"t_us\":12345678901234567,\"dir\":\"in\",\"port\":769,\"value\":1}",
         "\"t_us\" is not a whole number from 0 to 9007199254740992"},
        {"{\"t_us\":1,\"dir\":\"in\",\"port\":769,\"value\":1,\"count\":1001,\"last_us\":1}",
         "a run of 1001 accesses in 1 microsecond cannot have happened (at most 1000 a microsecond)"},
        {"{\"t_us\":1,\"dir\":\"in\",\"port\":769,\"value\":255,\"count\":1000000000,\"last_us\":3}",
         "a run of 1000000000 accesses in 3 microseconds cannot have happened (at most 1000 a microsecond)"},
        {"{\"t_us\":0,\"dir\":\"in\",\"port\":769,\"value\":1}",
         "its time 0.000 ms is before 0.001 ms of line 1 (time goes back: a damaged trace, or two joined)"},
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

namespace {

// A run may hold as many accesses as its span allows, and no line is judged by a neighbour
// that was itself bad; the recorder's shape and any other spelling read alike.
TEST(TraceReader, RunsAtTheBoundAndEverySpellingOfALine)
{
    const Read r = read_all("{\"t_us\":5,\"dir\":\"out\",\"port\":768,\"value\":3,\"refused\":true,\"count\":2000,"
                            "\"last_us\":6}\n"
                            "{\"t_us\":99,\"dir\":\"in\"}\n"
                            "{\"last_us\":6,\"count\":2000,\"refused\":true,\"value\":3,\"port\":768,\"dir\":\"out\","
                            "\"t_us\":5}\n");
    ASSERT_EQ(r.accesses.size(), 2u);
    EXPECT_EQ(r.bad, 1u);
    for (const trace::Access& a : r.accesses) {
        EXPECT_EQ(a.t_us, 5);
        EXPECT_EQ(a.last_us, 6);
        EXPECT_EQ(a.count, 2000u);
        EXPECT_TRUE(a.out);
        EXPECT_TRUE(a.refused);
        EXPECT_EQ(a.port, 768);
        EXPECT_EQ(a.value, 3);
    }
}

// Two recordings joined: the second one's lines go back and are each named with both times;
// strict reading stops at the first.
TEST(TraceReader, TimeGoingBackIsNamedAndStrictStopsAtTheFirst)
{
    const std::string one = "{\"t_us\":100,\"dir\":\"in\",\"port\":769,\"value\":1}\n"
                            "{\"t_us\":200,\"dir\":\"in\",\"port\":769,\"value\":2}\n";
    const std::string text = one + one;
    std::FILE* f = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    trace::TraceReader reader(f);
    std::vector<std::string> told;
    reader.on_problem([&](const std::string& p) { told.push_back(p); });
    trace::Access a;
    std::vector<std::int64_t> times;
    while (reader.next(a)) times.push_back(a.t_us);
    std::fclose(f);
    EXPECT_EQ(times, (std::vector<std::int64_t>{100, 200, 200}));
    EXPECT_EQ(told, (std::vector<std::string>{
                        "line 3: its time 0.100 ms is before 0.200 ms of line 2 (time goes back: a damaged trace, or "
                        "two joined)"}));
    EXPECT_EQ(reader.first_backward_line(), 3u);

    f = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    trace::TraceReader strict(f);
    strict.set_strict(true);
    times.clear();
    while (strict.next(a)) times.push_back(a.t_us);
    std::fclose(f);
    EXPECT_EQ(times, (std::vector<std::int64_t>{100, 200}));
    EXPECT_TRUE(strict.stopped());
    EXPECT_EQ(strict.lines(), 3u);
}

// An endless line (say /dev/zero) is named as soon as it passes the bound, long before it ends.
TEST(TraceReader, AnOverlongLineIsNamedWhenItPassesTheBound)
{
    struct Source {
        std::size_t served = 0;
        std::size_t served_when_told = 0;
    } source;
    cookie_io_functions_t io{};
    io.read = [](void* cookie, char* buffer, std::size_t size) -> ssize_t {
        auto* s = static_cast<Source*>(cookie);
        if (s->served >= 4 * 1024 * 1024) return 0;
        std::memset(buffer, 0, size);
        s->served += size;
        return static_cast<ssize_t>(size);
    };
    std::FILE* f = ::fopencookie(&source, "r", io);
    trace::TraceReader reader(f);
    reader.on_problem([&](const std::string& p) {
        EXPECT_EQ(p, "line 1: longer than 4096 bytes");
        source.served_when_told = source.served;
    });
    trace::Access a;
    EXPECT_FALSE(reader.next(a));
    std::fclose(f);
    EXPECT_EQ(reader.bad_lines(), 1u);
    EXPECT_GT(source.served_when_told, 0u);
    EXPECT_LE(source.served_when_told, 128u * 1024) << "told only after " << source.served_when_told << " bytes";
}

} // namespace
