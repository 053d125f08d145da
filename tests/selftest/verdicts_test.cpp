// Simulated boards, healthy and broken, and the verdicts and faults the selftest gives for each,
// read back from its JSON report.
#include "selftest_rig.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <sstream>

using selftest_test::SelftestRig;

namespace {

struct ExpectedFault {
    std::string signal;
    std::string kind;
    std::string other; // wired_to for a line fault, the first shorted_to for a short; "" for a counter
};

struct Case {
    std::vector<const char*> args;
    std::array<const char*, 3> counter_verdicts; // "" when the counters test does not run
    std::array<const char*, 3> counter_checks;
    std::array<int, 3> counts;                   // -1: not compared
    const char* loopback;                        // "pass", "fail", or nullptr when it does not run
    std::vector<ExpectedFault> faults;
};

std::string show(const std::vector<const char*>& args)
{
    std::string s = "--sim";
    for (const char* a : args) s += std::string(" ") + a;
    return s;
}

const std::array<const char*, 3> all_pass{"pass", "pass", "pass"};
const std::array<const char*, 3> direct{"direct", "direct", "direct"};
const std::array<const char*, 3> chained{"direct", "chained", "chained"};
// The 8254 takes a clock to load, and each access 1 us (11.5 clocks) of the bus: counter 0's
// count goes in 24 clocks after its check starts. The rig's clock stands still but at the
// latch, so the checks after it start behind the 12 accesses that end the one before (latch,
// two reads, nine reset writes) and see 138 clocks fewer.
const std::array<int, 3> healthy_counts{14024, 14162, 14162};

TEST(SelftestVerdicts, EverySimulatedBoard)
{
    const std::vector<Case> cases{
        {{"--loopback", "--plug", "loopback"}, all_pass, direct, healthy_counts, "pass", {}},
        {{}, all_pass, direct, healthy_counts, nullptr, {}},
        {{"--no-board"}, {"fail", "fail", "fail"}, chained, {65535, 65535, 65535}, nullptr,
         {{"PIT CLCK 0", "counter outside its window", ""},
          {"PIT CLCK 1", "counter outside its window", ""},
          {"PIT CLCK 2", "counter outside its window", ""}}},
        {{"--dead-counter", "0"}, {"fail", "pass", "pass"}, direct, {0, 14162, 14162}, nullptr,
         {{"PIT CLCK 0", "counter outside its window", ""}}},
        {{"--dead-counter", "1"}, {"pass", "fail", "fail"}, chained, {14024, 0, 431}, nullptr,
         {{"PIT CLCK 1", "counter outside its window", ""}, {"PIT CLCK 2", "counter outside its window", ""}}},
        {{"--dead-counter", "2"}, {"pass", "pass", "fail"}, direct, {14024, 14162, 0}, nullptr,
         {{"PIT CLCK 2", "counter outside its window", ""}}},
        {{"--chained"}, all_pass, chained, {14024, 1421, 143}, nullptr, {}},
        {{"--loopback", "--plug", "loopback", "--stuck", "A.3=0"}, all_pass, direct, healthy_counts, "fail",
         {{"PA3", "stuck low", "PB3"}}},
        {{"--loopback", "--plug", "loopback", "--stuck", "C.6=1"}, all_pass, direct, healthy_counts, "fail",
         {{"PC2", "stuck high or open", "PC6"}}},
        {{"--loopback", "--plug", "loopback", "--short", "B.1=B.2"}, all_pass, direct, healthy_counts, "fail",
         {{"PA1", "shorted", "PA2"}}},
        {{"--loopback", "--plug", "loopback", "--open", "A.7"}, all_pass, direct, healthy_counts, "fail",
         {{"PA7", "stuck high or open", "PB7"}}},
        {{"--loopback", "--plug", "loopback", "--short", "A.4=C.1"}, all_pass, direct, healthy_counts, "fail",
         {{"PA4", "shorted", "PC1"}}},
        {{"--loopback", "--plug", "loopback", "--tests", "loopback", "--stuck", "B.0=0", "--stuck", "C.3=1"},
         {"", "", ""}, direct, {-1, -1, -1}, "fail",
         {{"PA0", "stuck low", "PB0"}, {"PC3", "stuck high or open", "PC7"}}},
    };
    for (const Case& c : cases) {
        SelftestRig rig(c.args);
        ASSERT_EQ(rig.parsed.action, cli::OptionAction::run) << show(c.args) << ": " << rig.parsed.message;
        const selftest::SelftestRun run = rig.run();
        const nlohmann::json doc = nlohmann::json::parse(selftest::json_report(run));
        SCOPED_TRACE(show(c.args));

        EXPECT_EQ(doc["board"]["base"], 768);
        EXPECT_EQ(doc["board"]["backend"], "simulated");
        ASSERT_EQ(doc["runs"].size(), 1u);
        const nlohmann::json& r = doc["runs"][0];
        std::size_t test = 0;
        if (c.counter_verdicts[0][0] != '\0') {
            const nlohmann::json& counters = r["tests"][test++];
            EXPECT_EQ(counters["name"], "counters");
            for (std::size_t n = 0; n < 3; ++n) {
                const nlohmann::json& k = counters["counters"][n];
                EXPECT_EQ(k["counter"], n);
                EXPECT_EQ(k["verdict"], c.counter_verdicts[n]) << "counter " << n;
                EXPECT_EQ(k["check"], c.counter_checks[n]) << "counter " << n;
                if (c.counts[n] >= 0) {
                    EXPECT_EQ(k["count"], c.counts[n]) << "counter " << n;
                }
                EXPECT_EQ(k["window"].size(), 2u);
            }
        }
        if (c.loopback) {
            ASSERT_GT(r["tests"].size(), test);
            const nlohmann::json& loop = r["tests"][test++];
            EXPECT_EQ(loop["name"], "loopback");
            EXPECT_EQ(loop["verdict"], c.loopback);
            ASSERT_EQ(loop["directions"].size(), 4u);
            EXPECT_EQ(loop["directions"][0]["direction"], "A to B");
            EXPECT_EQ(loop["directions"][0]["steps"].size(), 8u + 8u + 256u);
            EXPECT_EQ(loop["directions"][3]["steps"].size(), 4u + 4u + 16u);
        }
        EXPECT_EQ(r["tests"].size(), test);

        ASSERT_EQ(r["faults"].size(), c.faults.size()) << r["faults"].dump();
        for (std::size_t i = 0; i < c.faults.size(); ++i) {
            const nlohmann::json& f = r["faults"][i];
            const ExpectedFault& e = c.faults[i];
            EXPECT_EQ(f["signal"], e.signal) << f.dump();
            EXPECT_EQ(f["kind"], e.kind) << f.dump();
            EXPECT_FALSE(f["evidence"].get<std::string>().empty());
            if (e.other.empty()) {
                EXPECT_TRUE(f["pin"].is_null());
            } else if (e.kind == "shorted") {
                EXPECT_EQ(f["shorted_to"][0]["signal"], e.other) << f.dump();
            } else {
                EXPECT_EQ(f["wired_to"]["signal"], e.other) << f.dump();
            }
        }
        EXPECT_EQ(doc["fault_count"], c.faults.size());
        EXPECT_EQ(doc["verdict"], c.faults.empty() ? "pass" : "fail");
        EXPECT_EQ(r["verdict"], c.faults.empty() ? "pass" : "fail");
    }
}

TEST(SelftestVerdicts, PinsComeFromTheConnectorTable)
{
    SelftestRig rig({"--loopback", "--plug", "loopback", "--tests", "loopback", "--stuck", "A.3=0", "--short",
                     "C.0=B.6"});
    const nlohmann::json doc = nlohmann::json::parse(selftest::json_report(rig.run()));
    const nlohmann::json& faults = doc["runs"][0]["faults"];
    ASSERT_EQ(faults.size(), 2u) << faults.dump();
    EXPECT_EQ(faults[0]["pin"], 39);
    EXPECT_EQ(faults[0]["wired_to"]["pin"], 23);
    EXPECT_EQ(faults[1]["signal"], "PA6");
    EXPECT_EQ(faults[1]["pin"], 45);
    EXPECT_EQ(faults[1]["wired_to"]["pin"], 29);
    EXPECT_EQ(faults[1]["shorted_to"][0]["signal"], "PC0");
    EXPECT_EQ(faults[1]["shorted_to"][0]["pin"], 1);
    EXPECT_EQ(faults[1]["shorted_to"][0]["wired_to"]["signal"], "PC4");
    EXPECT_EQ(faults[1]["shorted_to"][0]["wired_to"]["pin"], 9);
}

TEST(SelftestVerdicts, ALineThatWorksOneWayOnlyNamesTheFailingSide)
{
    // PA4's input is dead: it reads 1 whatever PB4 drives, while A to B works.
    SelftestRig rig({"--loopback", "--plug", "loopback", "--tests", "loopback"});
    rig.filter_in = [](std::uint16_t port, std::uint8_t got) {
        return port == selftest_test::base ? static_cast<std::uint8_t>(got | 0x10) : got;
    };
    const nlohmann::json doc = nlohmann::json::parse(selftest::json_report(rig.run()));
    const nlohmann::json& faults = doc["runs"][0]["faults"];
    ASSERT_EQ(faults.size(), 1u) << faults.dump();
    EXPECT_EQ(faults[0]["signal"], "PB4");
    EXPECT_EQ(faults[0]["wired_to"]["signal"], "PA4");
    EXPECT_EQ(faults[0]["kind"], "not driven in one direction");
    EXPECT_NE(faults[0]["evidence"].get<std::string>().find("A to B works"), std::string::npos);
}

TEST(SelftestVerdicts, ReadingsNoFaultExplainsAreNamedWithTheFirstOne)
{
    // PB5 reads wrong for one value only: neither stuck, nor shorted, nor one-way.
    SelftestRig rig({"--loopback", "--plug", "loopback", "--tests", "loopback"});
    rig.filter_in = [&](std::uint16_t port, std::uint8_t got) {
        const bool a_drives_0x42 = port == selftest_test::base + 1 && rig.board->in(selftest_test::base) == 0x42;
        return a_drives_0x42 ? static_cast<std::uint8_t>(got ^ 0x20) : got;
    };
    const nlohmann::json doc = nlohmann::json::parse(selftest::json_report(rig.run()));
    const nlohmann::json& faults = doc["runs"][0]["faults"];
    ASSERT_EQ(faults.size(), 1u) << faults.dump();
    EXPECT_EQ(faults[0]["signal"], "PA5");
    EXPECT_EQ(faults[0]["kind"], "wrong readings");
    EXPECT_EQ(faults[0]["evidence"], "A to B, every value: PA5 drove 0, PB5 read 1");
}

TEST(SelftestVerdicts, WithoutThePlugNoOutputPortIsWritten)
{
    for (const std::vector<const char*>& args : {std::vector<const char*>{}, {"--loopback"}, {"--tests", "counters"}}) {
        SelftestRig rig(args);
        rig.run();
        std::set<std::uint16_t> written;
        for (const auto& a : rig.machine.ports.log)
            if (a.out) written.insert(a.port);
        for (std::uint16_t port = 768; port <= 771; ++port) EXPECT_EQ(written.count(port), 0u) << show(args) << " port " << port;
        EXPECT_EQ(written, (std::set<std::uint16_t>{776, 777, 778, 779})) << show(args) << ": only the 8254";
    }
}

TEST(SelftestVerdicts, LoopbackLeavesEveryPortAnInput)
{
    SelftestRig rig({"--loopback", "--plug", "loopback", "--stuck", "A.1=1"});
    rig.run();
    const auto outs = rig.machine.ports.outs();
    std::vector<std::uint8_t> modes;
    for (const auto& a : outs)
        if (a.port == 771) modes.push_back(a.value);
    EXPECT_EQ(modes, (std::vector<std::uint8_t>{0x8B, 0x99, 0x9A, 0x93, 0x9B}));
    EXPECT_EQ(outs.back().port, 771) << "the last write of the run is the mode word";
}

TEST(SelftestVerdicts, TextReportOneLinePerTestThenFaultsThenTheVerdict)
{
    SelftestRig rig({"--loopback", "--plug", "loopback", "--stuck", "A.3=0", "--dead-counter", "2"});
    const std::string text = selftest::text_report(rig.run());
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 5u) << text;
    EXPECT_EQ(lines[0].rfind("counters: FAIL (counter 0 OK, read 14024 in 8000..20000 direct; ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "loopback: FAIL (1 line fault)");
    EXPECT_EQ(lines[2].rfind("  PIT CLCK 2: counter outside its window: direct check: loaded 60000, read 0, not inside 8000 to 20000", 0), 0u)
        << lines[2];
    EXPECT_EQ(lines[3].rfind("  PA3 pin 39 (wired to PB3 pin 23): stuck low: ", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4], "FAIL: 2 faults");

    SelftestRig healthy({"--loopback", "--plug", "loopback", "--repeat", "3"});
    const std::string ok = selftest::text_report(healthy.run());
    EXPECT_NE(ok.find("run 3: loopback: PASS\n"), std::string::npos) << ok;
    EXPECT_EQ(ok.substr(ok.size() - 5), "PASS\n");
}

TEST(SelftestVerdicts, UntilFailStopsAtTheFirstFailedRun)
{
    SelftestRig rig({"--loopback", "--plug", "loopback", "--tests", "loopback", "--until-fail", "--repeat", "50"});
    int reads = 0;
    rig.filter_in = [&](std::uint16_t port, std::uint8_t got) {
        // From the 3rd run on (1232 reads a run) port B loses bit 2.
        return ++reads > 3200 && port == selftest_test::base + 1 ? static_cast<std::uint8_t>(got & ~0x04) : got;
    };
    const selftest::SelftestRun run = rig.run();
    EXPECT_EQ(run.runs.size(), 3u);
    EXPECT_TRUE(run.runs[1].passed());
    EXPECT_FALSE(run.runs[2].passed());
    EXPECT_FALSE(run.runs[1].loopback.has_value()) << "a later passing run keeps no readings";
    EXPECT_TRUE(run.runs[2].loopback.has_value());
}

// Each check delay moves the rig's clock 4 ms and nothing else does: the three direct checks
// of a healthy board are 12 ms of the machine's clock, whatever the host's speed.
TEST(SelftestVerdicts, RunsAreTimedOnTheMachinesClock)
{
    SelftestRig rig({"--repeat", "2"});
    const selftest::SelftestRun run = rig.run();
    ASSERT_EQ(run.runs.size(), 2u);
    EXPECT_DOUBLE_EQ(run.runs[0].duration_ms, 12.0);
    EXPECT_DOUBLE_EQ(run.runs[1].duration_ms, 12.0);
    EXPECT_DOUBLE_EQ(run.duration_ms, 24.0);
}

} // namespace
