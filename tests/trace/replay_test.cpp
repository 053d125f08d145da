// Replay against the simulated board: a board with a stuck line recorded by the selftest, then
// replayed against a healthy board and against one with the same fault; counts compared with
// the clock steps a microsecond holds.
#include "trace/decoder.h"
#include "trace/replay.h"
#include "trace_files.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <sstream>

namespace {

using testing_support::TraceFolder;

// The first read of port B after port A was written with bit 3 set: where a stuck PB3 shows
// through the loopback plug first.
struct FirstRead {
    std::int64_t t_us = -1;
    int value = -1;
};

FirstRead first_read_with_a3_high(const std::string& jsonl)
{
    std::istringstream in(jsonl);
    bool a3 = false;
    for (std::string line; std::getline(in, line);) {
        const auto j = nlohmann::json::parse(line);
        if (j["dir"] == "out" && j["port"] == 768) a3 = (j["value"].get<int>() & 8) != 0;
        if (j["dir"] == "in" && j["port"] == 769 && a3) return {j["t_us"].get<std::int64_t>(), j["value"].get<int>()};
    }
    return {};
}

TEST_F(TraceFolder, ReplayNamesTheStuckLineWhereItFirstMatters)
{
    // The lines alone: their reads do not depend on when they were made.
    ASSERT_EQ(selftest("--sim --loopback --stuck B.3=0 --plug loopback --tests loopback --trace stuck.jsonl").status, 1)
        << "the selftest fails the stuck line";
    const FirstRead first = first_read_with_a3_high(read("stuck.jsonl"));
    ASSERT_GE(first.t_us, 0);

    const auto healthy = tool("replay stuck.jsonl --sim --loopback");
    EXPECT_EQ(healthy.status, 1) << healthy.output;
    char expected[160];
    std::snprintf(expected, sizeof expected,
                  "%s  8255 port B read 0x%02X, simulated board 0x%02X: PB3 (pin 23) 0, simulated 1\n",
                  trace::format_ms(first.t_us).c_str(), first.value, first.value | 8);
    EXPECT_EQ(healthy.output.substr(0, healthy.output.find('\n') + 1), expected);
    // Every difference is line 3 of the loopback pair: PB3 read while A drives it, PA3 while B
    // drives a held-low PB3.
    std::istringstream lines(healthy.output);
    int differences = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" ms  ") == std::string::npos) continue;
        ++differences;
        const bool pb3 = line.find("  8255 port B read ") != std::string::npos &&
                         line.find(": PB3 (pin 23) 0, simulated 1") != std::string::npos;
        const bool pa3 = line.find("  8255 port A read ") != std::string::npos &&
                         line.find(": PA3 (pin 39) 0, simulated 1") != std::string::npos;
        EXPECT_TRUE(pb3 || pa3) << line;
    }
    EXPECT_GE(differences, 8);

    const auto same_fault = tool("replay stuck.jsonl --sim --loopback --stuck B.3=0");
    EXPECT_EQ(same_fault.status, 0) << same_fault.output;
    EXPECT_EQ(same_fault.output.rfind("all ", 0), 0u) << same_fault.output;
    EXPECT_NE(same_fault.output.find(" reads agree with the simulated board\n"), std::string::npos);
}

// The digital I/O screen's session with the plug, its runs cut to a thousandth so the test stays
// short: runs that overlap in time, taken apart and merged, agree with a healthy board with the
// plug; without it, port B's first run is named whole.
TEST_F(TraceFolder, ReplayOfAnInteractiveSessionWithItsPlug)
{
    std::ifstream in(testing_support::source_path("doc/trace/digital_io.jsonl"));
    std::string cut;
    std::uint64_t reads = 0;
    for (std::string line; std::getline(in, line);) {
        auto j = nlohmann::json::parse(line);
        if (j.contains("count")) j["count"] = std::max<std::uint64_t>(2, j["count"].get<std::uint64_t>() / 1000);
        if (j["dir"] == "in") reads += j.value("count", std::uint64_t{1});
        cut += j.dump() + "\n";
    }
    write("session.jsonl", cut);
    const auto plugged = tool("replay session.jsonl --sim --loopback");
    EXPECT_EQ(plugged.status, 0);
    EXPECT_EQ(plugged.output, "all " + std::to_string(reads) + " reads agree with the simulated board\n");
    const auto unplugged = tool("replay session.jsonl");
    EXPECT_EQ(unplugged.status, 1);
    EXPECT_EQ(unplugged.output.substr(0, unplugged.output.find('\n')),
              "3116.026 ms  8255 port B read 0x00, simulated board 0xFF: PB0 (pin 17) 0, simulated 1; PB1 (pin 19) 0, "
              "simulated 1; PB2 (pin 21) 0, simulated 1; PB3 (pin 23) 0, simulated 1; PB4 (pin 25) 0, simulated 1; PB5 "
              "(pin 27) 0, simulated 1; PB6 (pin 29) 0, simulated 1; PB7 (pin 31) 0, simulated 1 (and 1133 more such "
              "reads until 3622.520 ms)");
}

// The timer test's three checks as the trace has them, counter 1 dead: it still holds the
// 60000 it was loaded with when latched 4 ms later, where a healthy one has counted to 14000.
std::string timer_checks(std::uint32_t count_0, std::uint32_t count_1, std::uint32_t count_2)
{
    std::string text;
    std::int64_t t = 1000;
    const std::uint32_t counts[] = {count_0, count_1, count_2};
    for (int n = 0; n < 3; ++n) {
        auto line = [&](const char* dir, int port, unsigned value) {
            text += "{\"t_us\":" + std::to_string(t++) + ",\"dir\":\"" + dir + "\",\"port\":" + std::to_string(port) +
                    ",\"value\":" + std::to_string(value) + "}\n";
        };
        line("out", 779, 0x34u + 64u * static_cast<unsigned>(n));
        line("out", 776 + n, 0x60);
        line("out", 776 + n, 0xEA);
        t += 3997;
        line("out", 779, 64u * static_cast<unsigned>(n));
        line("in", 776 + n, counts[n] & 0xFF);
        line("in", 776 + n, counts[n] >> 8);
    }
    return text;
}

TEST_F(TraceFolder, ReplayNamesADeadCounter)
{
    write("dead.jsonl", timer_checks(14000, 60000, 13990));
    const auto r = tool("replay dead.jsonl");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(r.output.rfind("9.005 ms  8254 counter 1 read 60000 (latched), simulated board ", 0), 0u) << r.output;
    EXPECT_NE(r.output.find("\n1 of 3 reads differ from the simulated board\n"), std::string::npos) << r.output;
    write("healthy.jsonl", timer_checks(14000, 14010, 13990));
    EXPECT_EQ(tool("replay healthy.jsonl").output, "all 3 reads agree with the simulated board\n");
}

// A count latched 4 ms after loading 60000 at 11.5 MHz: the simulated board reads 14000 give or
// take the few steps a microsecond's rounding and the bus time make; the default tolerance is
// 1150 steps.
std::string replay_count(std::uint32_t recorded, const char* tolerance, int& status_differs)
{
    std::string text = "{\"t_us\":1000,\"dir\":\"out\",\"port\":779,\"value\":52}\n"
                       "{\"t_us\":1001,\"dir\":\"out\",\"port\":776,\"value\":96}\n"
                       "{\"t_us\":1002,\"dir\":\"out\",\"port\":776,\"value\":234}\n"
                       "{\"t_us\":5002,\"dir\":\"out\",\"port\":779,\"value\":0}\n";
    text += "{\"t_us\":5003,\"dir\":\"in\",\"port\":776,\"value\":" + std::to_string(recorded & 0xFF) + "}\n";
    text += "{\"t_us\":5004,\"dir\":\"in\",\"port\":776,\"value\":" + std::to_string(recorded >> 8) + "}\n";
    std::FILE* in = ::fmemopen(text.data(), text.size(), "r");
    char* listing = nullptr;
    std::size_t size = 0;
    std::FILE* out = ::open_memstream(&listing, &size);
    trace::TraceReader reader(in);
    trace::ReplaySettings settings;
    if (tolerance) settings.tolerance = static_cast<std::uint32_t>(std::stoul(tolerance));
    const trace::ReplayResult result = trace::replay(reader, settings, out);
    std::fclose(out);
    std::fclose(in);
    std::string printed(listing, size);
    std::free(listing);
    status_differs = static_cast<int>(result.differing);
    EXPECT_EQ(result.compared, 1u);
    return printed;
}

TEST(Replay, CountsAgreeWithinTheTolerance)
{
    struct Case {
        std::uint32_t recorded;
        const char* tolerance;
        int differs;
    };
    const Case cases[] = {{14000, nullptr, 0}, {15000, nullptr, 0}, {13000, nullptr, 0},
                          {15300, nullptr, 1}, {12700, nullptr, 1}, {14200, "300", 0},
                          {14400, "300", 1},   {14015, "0", 1},     {60000, nullptr, 1}};
    for (const Case& c : cases) {
        int differs = -1;
        const std::string printed = replay_count(c.recorded, c.tolerance, differs);
        EXPECT_EQ(differs, c.differs) << c.recorded << " " << (c.tolerance ? c.tolerance : "default") << "\n"
                                      << printed;
        if (c.differs) {
            EXPECT_EQ(printed.rfind("5.004 ms  8254 counter 0 read " + std::to_string(c.recorded) +
                                        " (latched), simulated board ",
                                    0),
                      0u)
                << printed;
        }
    }
}

} // namespace
