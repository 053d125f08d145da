// The VCD file as waveform tools read it: GTKWave's vcd2fst converts it (and fst2vcd back,
// with the vectors' values), and sigrok-cli's VCD input shows each line at each microsecond
// with the levels the trace implies.
#include "trace_files.h"

#include <nlohmann/json.hpp>

#include <array>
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
    // Names stand in the header's order, so a name's index here is also its column in each row.
    std::vector<std::string> names;
    // Raw CSV lines: the index is the time in microseconds, since the trace's times start from 0
    // and one sample stands for one microsecond.
    std::vector<std::string> rows;
    // Looks the name up and takes one character of the row for that time. An unknown name, or a
    // time past the last sample, gives -1, which equals neither level, so a wrong name fails the
    // comparison instead of reading outside the row.
    int level(const std::string& name, std::size_t t) const
    {
        std::size_t column = 0;
        while (column < names.size() && names[column] != name) ++column;
        if (column == names.size() || t >= rows.size()) return -1;
        // Each sample is a single digit followed by a comma, so column 3 sits at character 6 of
        // the row.
        return rows[t][2 * column] - '0';
    }
};

// Sorts the output by how each line starts: the channel list gives the names, a line starting with
// 0 or 1 is a sample, and everything else, the other header lines included, is dropped.
Samples read_csv(const std::string& csv)
{
    Samples s;
    std::istringstream in(csv);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("; Channels", 0) == 0) {
            // Adding 2 steps over the colon and the blank after it, leaving names parted by
            // commas.
            std::string list = line.substr(line.find(':') + 2);
            std::istringstream names(list);
            for (std::string name; std::getline(names, name, ',');)
                s.names.push_back(name.substr(name.find_first_not_of(' ')));
        } else if (!line.empty() && (line[0] == '0' || line[0] == '1')) {
            // Kept unsplit, because level() finds its character by position.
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

namespace {

// fst2vcd's account of a file: each variable's name by identifier, and its values in time order.
struct Dump {
    std::map<std::string, std::string> name_of;                                   // id -> name
    std::map<std::string, std::vector<std::pair<long long, std::string>>> values; // name -> (ns, value)
};

Dump read_dump(const std::string& vcd)
{
    Dump d;
    std::istringstream in(vcd);
    long long time = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "$var") {
            std::string kind, width, id, name;
            words >> kind >> width >> id >> name;
            d.name_of[id] = name;
        } else if (!first.empty() && first[0] == '#') {
            time = std::stoll(first.substr(1));
        } else if (!first.empty() && (first[0] == 'b' || first[0] == 's')) {
            std::string id;
            words >> id;
            d.values[d.name_of[id]].emplace_back(time, first.substr(1));
        } else if (!first.empty() && (first[0] == '0' || first[0] == '1' || first[0] == 'x')) {
            d.values[d.name_of[first.substr(1)]].emplace_back(time, first.substr(0, 1));
        }
    }
    return d;
}

// Each line's levels one after another, a repeat dropped: from the trace by the 8255's rules
// (a mode word drives its outputs low and makes its inputs unknown; a write shows an output's
// level, a read every bit's), each port's accesses in the trace's order.
std::map<std::string, std::string> levels_from_trace(const std::string& jsonl)
{
    std::array<std::uint8_t, 3> known{}, level{};
    std::uint8_t mode = 0x9B;
    std::map<std::string, std::string> seen;
    auto note = [&] {
        for (int p = 0; p < 3; ++p)
            for (int b = 0; b < 8; ++b) {
                const std::string name = std::string("P") + char('A' + p) + char('0' + b);
                const char c = !(known[p] >> b & 1) ? 'x' : (level[p] >> b & 1) ? '1' : '0';
                std::string& s = seen[name];
                if (s.empty() || s.back() != c) s += c;
            }
    };
    note();
    std::istringstream in(jsonl);
    for (std::string line; std::getline(in, line);) {
        const auto j = nlohmann::json::parse(line);
        const int offset = j["port"].get<int>() - 768, value = j["value"].get<int>();
        const bool out = j["dir"] == "out";
        const std::uint8_t inputs[3] = {static_cast<std::uint8_t>(mode & 0x10 ? 0xFF : 0),
                                        static_cast<std::uint8_t>(mode & 0x02 ? 0xFF : 0),
                                        static_cast<std::uint8_t>((mode & 0x01 ? 0x0F : 0) | (mode & 0x08 ? 0xF0 : 0))};
        if (offset == 3 && out && (value & 0x80)) {
            mode = static_cast<std::uint8_t>(value);
            const std::uint8_t now[3] = {
                static_cast<std::uint8_t>(mode & 0x10 ? 0xFF : 0), static_cast<std::uint8_t>(mode & 0x02 ? 0xFF : 0),
                static_cast<std::uint8_t>((mode & 0x01 ? 0x0F : 0) | (mode & 0x08 ? 0xF0 : 0))};
            for (int p = 0; p < 3; ++p) {
                known[p] = static_cast<std::uint8_t>(~now[p]);
                level[p] = 0;
            }
        } else if (offset >= 0 && offset < 3 && out) {
            const auto outputs = static_cast<std::uint8_t>(~inputs[offset]);
            known[offset] |= outputs;
            level[offset] = static_cast<std::uint8_t>((level[offset] & inputs[offset]) | (value & outputs));
        } else if (offset >= 0 && offset < 3) {
            known[offset] = 0xFF;
            level[offset] = static_cast<std::uint8_t>(value);
        }
        note();
    }
    return seen;
}

// The selftest's walking ones through the loopback plug, with a stuck line: many levels last
// less than a microsecond, and every one of them is in the waveform as GTKWave reads it back.
TEST_F(TraceFolder, EveryLevelOfTheWalkingOnesIsInTheWaveform)
{
    ASSERT_EQ(selftest("--sim --loopback --plug loopback --stuck B.3=0 --tests loopback --trace walk.jsonl").status, 1);
    ASSERT_EQ(tool("vcd walk.jsonl -o walk.vcd").status, 0);
    const auto to_fst = run_command("vcd2fst " + path("walk.vcd") + " " + path("walk.fst") + " 2>&1");
    ASSERT_EQ(to_fst.status, 0) << to_fst.output;
    const auto back = run_command("fst2vcd " + path("walk.fst") + " 2>/dev/null");
    ASSERT_EQ(back.status, 0);
    const Dump dump = read_dump(back.output);
    const auto expected = levels_from_trace(read("walk.jsonl"));
    for (const auto& [line, levels] : expected) {
        std::string shown;
        for (const auto& [name, values] : dump.values)
            if (name.rfind(line + "_pin", 0) == 0)
                for (const auto& [t, v] : values)
                    if (shown.empty() || shown.back() != v[0]) shown += v;
        EXPECT_EQ(shown, levels) << line;
        EXPECT_GT(levels.size(), 3u) << line << " goes up and down in the walk";
    }
}

// A load of 0 counts 65536 steps, as the words say; two loads in one microsecond both show, at
// their lines' nanoseconds.
TEST_F(TraceFolder, LoadsAreTheStepsCountedEachAtItsNanosecond)
{
    write("zero.jsonl", "{\"t_us\":5,\"dir\":\"out\",\"port\":779,\"value\":116}\n"
                        "{\"t_us\":6,\"dir\":\"out\",\"port\":777,\"value\":0}\n"
                        "{\"t_us\":6,\"dir\":\"out\",\"port\":777,\"value\":0}\n"
                        "{\"t_us\":6,\"dir\":\"out\",\"port\":777,\"value\":96}\n"
                        "{\"t_us\":6,\"dir\":\"out\",\"port\":777,\"value\":234}\n");
    ASSERT_EQ(tool("vcd zero.jsonl -o zero.vcd").status, 0);
    ASSERT_EQ(run_command("vcd2fst " + path("zero.vcd") + " " + path("zero.fst") + " 2>&1").status, 0);
    const Dump dump = read_dump(run_command("fst2vcd " + path("zero.fst") + " 2>/dev/null").output);
    EXPECT_EQ(dump.values.at("counter1_loaded"),
              (std::vector<std::pair<long long, std::string>>{
                  {0, std::string(17, 'x')}, {6001, "10000000000000000"}, {6003, "01110101001100000"}}));
}

// The access track carries decode's words at each access's time, in the trace's order: the k-th
// access of a microsecond k nanoseconds into it.
TEST_F(TraceFolder, TheAccessTrackIsDecodesWordsAtTheirTimes)
{
    write("known.jsonl", std::string(known_trace) + "{\"t_us\":72,\"dir\":\"out\",\"port\":768,\"value\":1}\n" +
                             "{\"t_us\":72,\"dir\":\"out\",\"port\":768,\"value\":0}\n");
    ASSERT_EQ(tool("vcd known.jsonl -o k.vcd").status, 0);
    ASSERT_EQ(run_command("vcd2fst " + path("k.vcd") + " " + path("k.fst") + " 2>&1").status, 0);
    const Dump dump = read_dump(run_command("fst2vcd " + path("k.fst") + " 2>/dev/null").output);
    std::vector<std::string> track;
    for (const auto& [t, v] : dump.values.at("accesses")) {
        if (v == "x") continue;
        std::string text = v;
        for (std::size_t at; (at = text.find("\\040")) != std::string::npos;) text.replace(at, 4, " ");
        track.push_back(std::to_string(t) + " " + text);
    }
    EXPECT_EQ(track, (std::vector<std::string>{"10000 8255 mode word 0x8B: A out, B in, C low in, C high in",
                                               "20000 8255 port A <- 0x05", "25000 8255 port B -> 0x05",
                                               "30000 8255 port C -> 0xF0", "40000 8255 port A <- 0x0A",
                                               "45000 8255 port B -> 0x0A (5 times, until 0.060 ms)",
                                               "61000 8254 control: counter 0, LSB then MSB, mode 2, binary",
                                               "63000 8254 counter 0: load 60000", "70000 8254 latch counter 0",
                                               "72000 8254 counter 0 read 14001 (latched)", "72001 8255 port A <- 0x01",
                                               "72002 8255 port A <- 0x00"}));
    // PA0 high for the one nanosecond between the last two writes.
    const auto& pa0 = dump.values.at("PA0_pin33");
    ASSERT_GE(pa0.size(), 2u);
    EXPECT_EQ(pa0[pa0.size() - 2], (std::pair<long long, std::string>{72001, "1"}));
    EXPECT_EQ(pa0.back(), (std::pair<long long, std::string>{72002, "0"}));
}

} // namespace
