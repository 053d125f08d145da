// The VCD file as waveform tools read it: GTKWave's vcd2fst converts it (and fst2vcd back,
// with the vectors' values), and sigrok-cli's VCD input shows each line at each microsecond
// with the levels the trace implies.
#include "trace_files.h"

#include <map>
#include <sstream>
#include <vector>

namespace {

using testing_support::run_command;
using testing_support::TraceFolder;

// Mode word at 10 us (A out, B in, C in: A's latch cleared), A written, B and C read, A
// written again and B read in a run, counter 0 loaded and read.
const char* const known_trace = "{\"t_us\":10,\"dir\":\"out\",\"port\":771,\"value\":139}\n"
                                "{\"t_us\":20,\"dir\":\"out\",\"port\":768,\"value\":5}\n"
                                "{\"t_us\":25,\"dir\":\"in\",\"port\":769,\"value\":5}\n"
                                "{\"t_us\":30,\"dir\":\"in\",\"port\":770,\"value\":240}\n"
                                "{\"t_us\":40,\"dir\":\"out\",\"port\":768,\"value\":10}\n"
                                "{\"t_us\":45,\"dir\":\"in\",\"port\":769,\"value\":10,\"count\":5,\"last_us\":60}\n"
                                "{\"t_us\":61,\"dir\":\"out\",\"port\":779,\"value\":52}\n"
                                "{\"t_us\":62,\"dir\":\"out\",\"port\":776,\"value\":96}\n"
                                "{\"t_us\":63,\"dir\":\"out\",\"port\":776,\"value\":234}\n"
                                "{\"t_us\":70,\"dir\":\"out\",\"port\":779,\"value\":0}\n"
                                "{\"t_us\":71,\"dir\":\"in\",\"port\":776,\"value\":177}\n"
                                "{\"t_us\":72,\"dir\":\"in\",\"port\":776,\"value\":54}\n";

// sigrok-cli's CSV: the channel names from its header, then one row per sample (microsecond).
struct Samples {
    std::vector<std::string> names;
    std::vector<std::string> rows;
    int level(const std::string& name, std::size_t t) const
    {
        std::size_t column = 0;
        while (column < names.size() && names[column] != name) ++column;
        if (column == names.size() || t >= rows.size()) return -1;
        return rows[t][2 * column] - '0';
    }
};

Samples read_csv(const std::string& csv)
{
    Samples s;
    std::istringstream in(csv);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("; Channels", 0) == 0) {
            std::string list = line.substr(line.find(':') + 2);
            std::istringstream names(list);
            for (std::string name; std::getline(names, name, ',');)
                s.names.push_back(name.substr(name.find_first_not_of(' ')));
        } else if (!line.empty() && (line[0] == '0' || line[0] == '1')) {
            s.rows.push_back(line);
        }
    }
    return s;
}

TEST_F(TraceFolder, SigrokReadsTheLinesAsTheTraceImplies)
{
    write("known.jsonl", known_trace);
    ASSERT_EQ(tool("vcd known.jsonl --lines-only -o lines.vcd").status, 0);
    const auto sigrok = run_command("sigrok-cli -I vcd -i " + path("lines.vcd") + " -O csv 2>&1");
    ASSERT_EQ(sigrok.status, 0) << sigrok.output;
    const Samples s = read_csv(sigrok.output);
    ASSERT_EQ(s.names.size(), 24u) << sigrok.output;
    EXPECT_EQ(s.names[0], "PA0_pin33");
    EXPECT_EQ(s.names[11], "PB3_pin23");
    EXPECT_EQ(s.names[23], "PC7_pin15");
    ASSERT_GE(s.rows.size(), 73000u);
    struct Expect {
        const char* line;
        std::size_t t;
        int level;
    };
    const Expect expected[] = {
        {"PA0_pin33", 15, 0}, {"PA0_pin33", 22, 1}, {"PA1_pin35", 22, 0}, {"PA2_pin37", 22, 1}, {"PB0_pin17", 27, 1},
        {"PB1_pin19", 27, 0}, {"PB2_pin21", 27, 1}, {"PC3_pin7", 35, 0},  {"PC4_pin9", 35, 1},  {"PC7_pin15", 35, 1},
        {"PA0_pin33", 45, 0}, {"PA1_pin35", 45, 1}, {"PA3_pin39", 45, 1}, {"PB0_pin17", 44, 1}, {"PB0_pin17", 50, 0},
        {"PB1_pin19", 50, 1}, {"PB3_pin23", 72, 1}, {"PA3_pin39", 72, 1},
    };
    // Samples are nanoseconds; the last of each microsecond shows what its accesses left.
    for (const Expect& e : expected)
        EXPECT_EQ(s.level(e.line, e.t * 1000 + 999), e.level) << e.line << " at " << e.t << " us";
}

TEST_F(TraceFolder, GtkwaveToolsReadTheWholeFileWithItsVectors)
{
    write("known.jsonl", known_trace);
    ASSERT_EQ(tool("vcd known.jsonl -o all.vcd").status, 0);
    const auto to_fst = run_command("vcd2fst " + path("all.vcd") + " " + path("all.fst") + " 2>&1");
    ASSERT_EQ(to_fst.status, 0) << to_fst.output;
    const auto back = run_command("fst2vcd " + path("all.fst") + " 2>&1");
    ASSERT_EQ(back.status, 0) << back.output;
    // The identifiers fst2vcd gives back, by name, then the values written at each time.
    std::map<std::string, std::string> id_of;
    std::map<std::string, std::map<std::string, std::string>> at; // time -> id -> value
    std::istringstream in(back.output);
    std::string line, time = "0";
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "$var") {
            std::string kind, width, id, name;
            words >> kind >> width >> id >> name;
            id_of[name] = id;
        } else if (!first.empty() && first[0] == '#') {
            time = first.substr(1);
        } else if (!first.empty() && first[0] == 'b') {
            std::string id;
            words >> id;
            at[time][id] = first.substr(1);
        }
    }
    ASSERT_TRUE(id_of.count("mode_word")) << back.output;
    ASSERT_TRUE(id_of.count("counter0_loaded"));
    ASSERT_TRUE(id_of.count("counter0_read"));
    auto number = [](const std::string& bits) {
        return bits.find('x') == std::string::npos ? std::stoul(bits, nullptr, 2) : 99999999ul;
    };
    EXPECT_EQ(number(at["10000"][id_of["mode_word"]]), 0x8Bu);
    EXPECT_EQ(number(at["63000"][id_of["counter0_loaded"]]), 60000u);
    EXPECT_EQ(number(at["72000"][id_of["counter0_read"]]), 14001u);
    EXPECT_EQ(at["0"][id_of["counter0_read"]].find_first_not_of('x'), std::string::npos) << "unknown before any read";
}

TEST_F(TraceFolder, TheFileHasTheStandardsHeaderAndOneTimeStampPerChange)
{
    write("known.jsonl", known_trace);
    ASSERT_EQ(tool("vcd known.jsonl -o -", "2>/dev/null > out.vcd").status, 0);
    const std::string vcd = read("out.vcd");
    EXPECT_NE(vcd.find("$timescale 1 ns $end\n"), std::string::npos);
    EXPECT_NE(vcd.find("$var wire 1 ! PA0_pin33 $end\n"), std::string::npos);
    EXPECT_NE(vcd.find("$var reg 8 9 mode_word $end\n"), std::string::npos);
    // The run of B reads changes nothing after its first; the last stamp follows the last access.
    EXPECT_EQ(vcd.find("#60000\n"), std::string::npos);
    EXPECT_EQ(vcd.substr(vcd.size() - 7), "#73000\n");
    EXPECT_NE(vcd.find("#40000\n0!\n1\"\n0#\n1$\ns8255\\x20port\\x20A\\x20<-\\x200x0A @\n"), std::string::npos) << vcd;
}

} // namespace
