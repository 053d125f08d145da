// The parts of a trace a user asks for, as the tool shows them: a time window, a chip, a
// register; the summary of a small trace; replay's JSON lines read by another program; and
// traces that cannot be right (joined recordings, runs no bus could make) named and bounded.
#include "trace/selection.h"
#include "trace_files.h"

#include <nlohmann/json.hpp>

#include <sstream>

namespace {

using testing_support::run_command;
using testing_support::TraceFolder;

// Mode word (A out, B in, C in), A written, B read, counter 0 loaded and latched and read, then
// B read in a run of 11, one each 10 us.
const char* const small_trace = "{\"t_us\":10,\"dir\":\"out\",\"port\":771,\"value\":139}\n"
                                "{\"t_us\":20,\"dir\":\"out\",\"port\":768,\"value\":5}\n"
                                "{\"t_us\":25,\"dir\":\"in\",\"port\":769,\"value\":5}\n"
                                "{\"t_us\":61,\"dir\":\"out\",\"port\":779,\"value\":52}\n"
                                "{\"t_us\":62,\"dir\":\"out\",\"port\":776,\"value\":96}\n"
                                "{\"t_us\":63,\"dir\":\"out\",\"port\":776,\"value\":234}\n"
                                "{\"t_us\":70,\"dir\":\"out\",\"port\":779,\"value\":0}\n"
                                "{\"t_us\":71,\"dir\":\"in\",\"port\":776,\"value\":177}\n"
                                "{\"t_us\":72,\"dir\":\"in\",\"port\":776,\"value\":54}\n"
                                "{\"t_us\":100,\"dir\":\"in\",\"port\":769,\"value\":5,\"count\":11,\"last_us\":200}\n";

TEST(Selection, TimesAsTheTraceWritesThemOrWithAUnit)
{
    struct Case {
        const char* text;
        bool ok;
        std::int64_t us;
        bool relative;
    };
    const Case cases[] = {{"1500", true, 1500, false},
                          {"22.088ms", true, 22088, false},
                          {"1.5s", true, 1500000, false},
                          {"250us", true, 250, false},
                          {"+20ms", true, 20000, true},
                          {"0.0004ms", true, 0, false},
                          {"", false, 0, false},
                          {"ms", false, 0, false},
                          {"-5", false, 0, false},
                          {"1.ms", false, 0, false},
                          {"1e3", false, 0, false},
                          {"12 ms", false, 0, false},
                          {"99999999999999999", false, 0, false}};
    for (const Case& c : cases) {
        trace::TimeSpec t;
        EXPECT_EQ(trace::parse_time(c.text, t), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(t.us, c.us) << c.text;
            EXPECT_EQ(t.relative, c.relative) << c.text;
        }
    }
}

TEST_F(TraceFolder, SelectionsByTimeChipAndRegister)
{
    write("s.jsonl", small_trace);
    struct Case {
        std::string args;
        std::string output;
    };
    const Case cases[] = {
        // A run is cut to its accesses inside the window.
        {"--from 150 --to 0.2ms", "0.150 ms  8255 port B -> 0x05 (6 times, until 0.200 ms)\n"},
        {"--chip 8254",
         "0.061 ms  8254 control: counter 0, LSB then MSB, mode 2, binary\n0.063 ms  8254 counter 0: load 60000\n"
         "0.070 ms  8254 latch counter 0\n0.072 ms  8254 counter 0 read 14001 (latched)\n"},
        // Relative to the first access; a port with the mode word that sets it.
        {"--port B --to +15us",
         "0.010 ms  8255 mode word 0x8B: A out, B in, C low in, C high in\n0.025 ms  8255 port B -> 0x05\n"},
        {"--chip 8255 --port control", "0.010 ms  8255 mode word 0x8B: A out, B in, C low in, C high in\n"},
        {"--port counter0 --from 65",
         "0.070 ms  8254 latch counter 0\n0.072 ms  8254 counter 0 read 14001 (latched)\n"},
    };
    for (const Case& c : cases) {
        const auto r = tool("decode s.jsonl " + c.args);
        EXPECT_EQ(r.status, 0) << c.args;
        EXPECT_EQ(r.output, c.output) << c.args;
    }
    const auto refused = tool("decode s.jsonl --chip 8254 --port A");
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.output.substr(0, refused.output.find('\n')),
              "vx420-trace: --port: that register is not on the chip --chip names");
}

TEST_F(TraceFolder, SummaryOfASmallTrace)
{
    write("s.jsonl", small_trace);
    const auto all = tool("summary s.jsonl --port B --from 20");
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.output, "duration 0.175 ms, from 0.025 ms to 0.200 ms: 12 accesses\n"
                          "accesses by register:\n"
                          "  8255 port B                          12 read          0 written\n"
                          "lines:\n"
                          "  PB0 (pin 17) not driven read     levels 1\n"
                          "  PB1 (pin 19) not driven read     levels 0\n"
                          "  PB2 (pin 21) not driven read     levels 1\n"
                          "  PB3 (pin 23) not driven read     levels 0\n"
                          "  PB4 (pin 25) not driven read     levels 0\n"
                          "  PB5 (pin 27) not driven read     levels 0\n"
                          "  PB6 (pin 29) not driven read     levels 0\n"
                          "  PB7 (pin 31) not driven read     levels 0\n");
    const auto counters = tool("summary s.jsonl --chip 8254 --replay");
    EXPECT_EQ(counters.status, 1) << "the counter's read differs from a healthy board 9 us after its load";
    EXPECT_EQ(counters.output,
              "duration 0.011 ms, from 0.061 ms to 0.072 ms: 6 accesses\n"
              "accesses by register:\n"
              "  8254 counter 0                        2 read          2 written\n"
              "  8254 control                          0 read          2 written\n"
              "counters:\n"
              "  counter 0: 1 control word (first 0x34 (LSB then MSB, mode 2, binary)); 1 load (first 60000); 1 read "
              "(first 14001)\n"
              "  counter 1: no control words; no loads; no reads\n"
              "  counter 2: no control words; no loads; no reads\n"
              "replay: 1 of 1 reads differ from the simulated board; the first: 0.072 ms  8254 counter 0 read 14001 "
              "(latched), simulated board 59920 (14081 steps apart)\n");
    const auto json = tool("summary s.jsonl --format json", "2>/dev/null");
    ASSERT_EQ(json.status, 0);
    const auto o = nlohmann::json::parse(json.output);
    EXPECT_EQ(o["accesses"], 20);
    EXPECT_EQ(o["duration_us"], 190);
    EXPECT_EQ(o["registers"][1]["register"], "8255 port B");
    EXPECT_EQ(o["registers"][1]["in"], 12);
    EXPECT_EQ(o["counters"][0]["loads"]["first"], 60000);
    EXPECT_EQ(o["counters"][0]["first_control_word"], 52);
    EXPECT_EQ(o["lines"][0]["signal"], "PA0");
    EXPECT_EQ(o["lines"][0]["driven"], true);
    EXPECT_EQ(o["lines"][0]["levels"], nlohmann::json::array({0, 1}));
    EXPECT_EQ(o["lines"][16]["levels"], nlohmann::json::array());
}

// Python's own JSON reader takes replay's lines one by one.
TEST_F(TraceFolder, ReplayJsonLinesForAProgram)
{
    write("s.jsonl", small_trace);
    const auto r = tool("replay s.jsonl --format jsonl", "2>/dev/null > diff.jsonl");
    EXPECT_EQ(r.status, 1);
    write("read.py",
          "import json,sys\n"
          "for line in open(sys.argv[1]):\n"
          "    o = json.loads(line)\n"
          "    if 'summary' in o: print('summary', o['summary']['reads'], o['summary']['differing'])\n"
          "    elif 'lines' in o: print(o['t_us'], o['register'], o['recorded'], o['simulated'], o['reads'],\n"
          "                             ' '.join(l['signal'] for l in o['lines']))\n"
          "    else: print(o['t_us'], o['register'], o['counter'], o['recorded'], o['simulated'],"
          " o['steps_apart'])\n");
    const auto python = run_command("python3 " + path("read.py") + " " + path("diff.jsonl") + " 2>&1");
    EXPECT_EQ(python.status, 0);
    EXPECT_EQ(python.output, "25 8255 port B 5 255 12 PB1 PB3 PB4 PB5 PB6 PB7\n"
                             "72 8254 counter 0 0 14001 59920 14081\n"
                             "summary 13 13\n");
}

// A replay of a selection replays every write and judges only the chosen reads.
TEST_F(TraceFolder, AReplayJudgesOnlyTheSelection)
{
    write("s.jsonl", small_trace);
    struct Case {
        const char* args;
        const char* last_line;
    };
    const Case cases[] = {
        {"--chip 8254", "1 of 1 reads differ from the simulated board"},
        {"--port B --from 150", "6 of 6 reads differ from the simulated board"},
        {"--port A", "all 0 reads agree with the simulated board"},
    };
    for (const Case& c : cases) {
        const auto r = tool(std::string("replay s.jsonl ") + c.args, "2>&1 | tail -n 1");
        EXPECT_EQ(r.output, std::string(c.last_line) + "\n") << c.args;
    }
}

// Two healthy recordings joined: where the second begins, the time goes back; it is named with
// both times, replay judges nothing after it, and decode's lines stay in time order.
TEST_F(TraceFolder, AJoinedTraceIsNamedWhereTimeGoesBack)
{
    write("joined.jsonl", std::string(small_trace) + small_trace);
    const auto decoded = tool("decode joined.jsonl", "2>err.txt");
    EXPECT_EQ(decoded.status, 3);
    std::istringstream lines(decoded.output);
    double last = 0;
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        const double t = std::stod(line);
        EXPECT_GE(t, last) << line;
        last = t;
    }
    EXPECT_EQ(count, 9) << "the first recording, and the second one's last line, which is not before it";
    const std::string err = read("err.txt");
    EXPECT_EQ(err.substr(0, err.find('\n')), "vx420-trace: joined.jsonl: line 11: its time 0.010 ms is before 0.100 "
                                             "ms of line 10 (time goes back: a damaged trace, or two joined)");
    const auto replayed = tool("replay joined.jsonl --sim --loopback", "2>err.txt");
    EXPECT_EQ(replayed.status, 3);
    EXPECT_NE(read("err.txt").find("vx420-trace: the replay stopped judging at line 11, where the trace's time goes "
                                   "back\n"),
              std::string::npos)
        << read("err.txt");
    const auto strict = tool("decode joined.jsonl --strict", "2>err.txt");
    EXPECT_EQ(strict.status, 3);
    EXPECT_NE(read("err.txt").find("vx420-trace: joined.jsonl: stopped at line 11 (--strict)\n"), std::string::npos);
}

// 51 lines of 140 bytes, each a billion reads in 2 us: no bus makes them. Each is a bad line,
// and the replay ends at once, where replaying their counts would take hours. A billion reads
// in 1000 s each is possible, and is replayed in samples: as fast, every read counted.
TEST_F(TraceFolder, HostileRunsAreBoundedByTheirTime)
{
    std::string hostile, possible;
    for (int n = 0; n < 51; ++n) {
        hostile += "{\"t_us\":2,\"dir\":\"in\",\"port\":768,\"value\":255,\"count\":1000000000,\"last_us\":3}\n";
        const std::int64_t t = 1 + n * 1'000'000LL;
        possible += "{\"t_us\":" + std::to_string(t) +
                    ",\"dir\":\"in\",\"port\":768,\"value\":255,\"count\":1000000000,\"last_us\":" +
                    std::to_string(t + 999'999) + "}\n";
    }
    write("hostile.jsonl", hostile);
    write("possible.jsonl", possible);
    // A timeout far beyond a healthy run, so that a regression fails instead of hanging.
    const auto r = run_command("cd " + testing_support::shell_quoted(dir.string()) + " && timeout 120 " +
                               testing_support::shell_quoted(testing_support::build_path("vx420-trace")) +
                               " replay hostile.jsonl 2>&1");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.output.find("vx420-trace: hostile.jsonl: line 1: a run of 1000000000 accesses in 2 microseconds "
                            "cannot have happened (at most 1000 a microsecond)\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("vx420-trace: hostile.jsonl: and 41 more lines that are no trace lines\n"),
              std::string::npos);
    EXPECT_NE(r.output.find("vx420-trace: hostile.jsonl: 51 of 51 lines skipped: the replay is incomplete\n"),
              std::string::npos);
    const auto p = run_command("cd " + testing_support::shell_quoted(dir.string()) + " && timeout 120 " +
                               testing_support::shell_quoted(testing_support::build_path("vx420-trace")) +
                               " replay possible.jsonl 2>&1");
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.output, "all 51000000000 reads agree with the simulated board\n");
}

} // namespace

namespace {

// A picture of a selection is drawn at its scale, from the levels as they stand where it begins.
TEST_F(TraceFolder, APictureOfASelectionIsDrawnAtItsScale)
{
    write("s.jsonl", small_trace);
    ASSERT_EQ(tool("svg s.jsonl --port A --from 15 --to 30 -o a.svg").status, 0);
    const std::string svg = read("a.svg");
    EXPECT_NE(svg.find(">VX420 connector P2, 0.015 ms to 0.030 ms<"), std::string::npos) << svg;
    EXPECT_NE(svg.find(">PA0  pin 33<"), std::string::npos);
    EXPECT_NE(svg.find(">PA7  pin 47<"), std::string::npos);
    EXPECT_EQ(svg.find(">PB0  pin 17<"), std::string::npos);
    // PA0 low from 15 us (the mode word made it an output), high at 20 us: a third of the way.
    EXPECT_NE(svg.find("<path d=\"M130 60 L370 60 L370 40 L850 40\""), std::string::npos) << svg;
}

} // namespace
