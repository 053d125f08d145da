// Simulated boards, healthy and broken, and the verdicts and faults the selftest gives for each,
// read back from its JSON report.
#include "selftest/invocation.h"
#include "selftest_rig.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <sstream>

using testing_support::SelftestRig;

namespace {

struct ExpectedFault {
    std::string signal;
    std::string kind;
    std::string other; // wired_to for a line fault, the first shorted_to for a short; "" for a counter
};

struct Case {
    std::vector<const char*> args;
    std::array<const char*, 3> counter_verdicts; // "" when the counters test does not run
    std::array<const char*, 3> counter_checks;   // the check that decided
    std::array<int, 3> counts;                   // -1: not compared
    std::array<int, 3> checks_run;               // how many checks each counter took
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
// The three counters are loaded one after another and latched together 4 ms after the last load,
// so each counts from its own high byte: counter 0 4.014 ms of the board's clock at 11.5 MHz
// (46,160 steps down from 60000), counter 2 4.004 ms. A healthy counter passes both windows (4
// and 3 ms) on its own.
const std::array<int, 3> healthy_counts{13840, 13898, 13955};
const std::array<int, 3> two_each{2, 2, 2};
const ExpectedFault counter_fault(const char* signal) { return {signal, "counter outside its window", ""}; }

TEST(SelftestVerdicts, EverySimulatedBoard)
{
    // clang-format off
    const std::vector<Case> cases{
        {{"--loopback", "--plug", "loopback"}, all_pass, direct, healthy_counts, two_each, "pass", {}},
        {{}, all_pass, direct, healthy_counts, two_each, nullptr, {}},
        // Nothing answers: each counter fails its own check and its chained one, and the run has
        // one fault that says so, not one per counter.
        {{"--no-board"}, {"fail", "fail", "fail"}, direct, {65535, 65535, 65535}, {1, 2, 2}, nullptr,
         {{"board", "no board answers", ""}}},
        {{"--dead-counter", "0"}, {"fail", "pass", "pass"}, direct, {0, 13898, 13955}, {1, 2, 2}, nullptr,
         {counter_fault("PIT CLCK 0")}},
        // Only counter 1 is named: counter 2 passes its own checks, the chain explains nothing.
        {{"--dead-counter", "1"}, {"pass", "fail", "pass"}, direct, {13840, 0, 13955}, {2, 2, 2}, nullptr,
         {counter_fault("PIT CLCK 1")}},
        {{"--dead-counter", "2"}, {"pass", "pass", "fail"}, direct, {13840, 13898, 0}, {2, 2, 2}, nullptr,
         {counter_fault("PIT CLCK 2")}},
        {{"--chained"}, all_pass, chained, {13840, 1393, 140}, {2, 3, 3}, nullptr, {}},
        {{"--chained", "--dead-counter", "1"}, {"pass", "fail", "fail"}, direct, {13840, 0, 0}, {2, 2, 2}, nullptr,
         {counter_fault("PIT CLCK 1"), counter_fault("PIT CLCK 2")}},
        // The band's edges, 0.1 % inside and outside 10.0 and 13.0 MHz.
        {{"--clock", "10010000"}, all_pass, direct, {-1, -1, -1}, two_each, nullptr, {}},
        {{"--clock", "12990000"}, all_pass, direct, {-1, -1, -1}, two_each, nullptr, {}},
        {{"--clock", "9990000"}, {"fail", "fail", "fail"}, direct, {-1, -1, -1}, {1, 3, 3}, nullptr,
         {counter_fault("PIT CLCK 0"), counter_fault("PIT CLCK 1"), counter_fault("PIT CLCK 2")}},
        // 25 MHz wraps round into the 4 ms bounds but not into the 3 ms ones.
        {{"--clock", "25000000"}, {"fail", "fail", "fail"}, direct, {-1, -1, -1}, two_each, nullptr,
         {counter_fault("PIT CLCK 0"), counter_fault("PIT CLCK 1"), counter_fault("PIT CLCK 2")}},
        // Too fast for every counter; counter 1 wraps round into the chain's bounds, but not at
        // the rate counter 0's output would give it, counter 2 not even into them.
        {{"--clock", "13010000"}, {"fail", "fail", "fail"}, direct, {-1, -1, -1}, {1, 3, 2}, nullptr,
         {counter_fault("PIT CLCK 0"), counter_fault("PIT CLCK 1"), counter_fault("PIT CLCK 2")}},
        {{"--loopback", "--plug", "loopback", "--stuck", "A.3=0"}, all_pass, direct, healthy_counts, two_each, "fail",
         {{"PA3", "stuck low", "PB3"}}},
        {{"--loopback", "--plug", "loopback", "--stuck", "C.6=1"}, all_pass, direct, healthy_counts, two_each, "fail",
         {{"PC2", "stuck high or open", "PC6"}}},
        {{"--loopback", "--plug", "loopback", "--short", "B.1=B.2"}, all_pass, direct, healthy_counts, two_each,
         "fail", {{"PA1", "shorted", "PA2"}}},
        {{"--loopback", "--plug", "loopback", "--open", "A.7"}, all_pass, direct, healthy_counts, two_each, "fail",
         {{"PA7", "stuck high or open", "PB7"}}},
        {{"--loopback", "--plug", "loopback", "--short", "A.4=C.1"}, all_pass, direct, healthy_counts, two_each,
         "fail", {{"PA4", "shorted", "PC1"}}},
        {{"--loopback", "--plug", "loopback", "--tests", "loopback", "--stuck", "B.0=0", "--stuck", "C.3=1"},
         {"", "", ""}, direct, {-1, -1, -1}, {0, 0, 0}, "fail",
         {{"PA0", "stuck low", "PB0"}, {"PC3", "stuck high or open", "PC7"}}},
    };
    // clang-format on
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
                EXPECT_EQ(k["verdict"], c.counter_verdicts[n]) << "counter " << n << k.dump();
                EXPECT_EQ(k["check"], std::string(c.counter_checks[n])) << "counter " << n;
                if (c.counts[n] >= 0) {
                    EXPECT_EQ(k["count"], c.counts[n]) << "counter " << n;
                }
                EXPECT_EQ(k["window"].size(), 2u);
                // A counter that passed shows the board's clock, a chained one too (its count
                // times 10 or 100), to a step or two in the window.
                if (k["verdict"] == "pass") {
                    double hz = 11'500'000;
                    for (std::size_t a = 0; a + 1 < c.args.size(); ++a)
                        if (c.args[a] == std::string("--clock")) hz = std::stod(c.args[a + 1]);
                    EXPECT_NEAR(k["clock_hz"].get<double>(), hz, hz * 0.004) << "counter " << n << k.dump();
                }
                EXPECT_EQ(k["attempts"], 1) << "counter " << n << ": no window is disturbed";
                ASSERT_EQ(k["checks"].size(), static_cast<std::size_t>(c.checks_run[n])) << "counter " << n << k.dump();
                // Every check's interval: at least the window, 4 ms or 3 ms; its two ends 4 us
                // apart (a reading before and after the high byte and the read-back), 2 without
                // a board, whose accesses take no bus time.
                const bool board = !(c.args.size() == 1 && c.args[0] == std::string("--no-board"));
                for (const nlohmann::json& check : k["checks"]) {
                    const int length = check["length_us"].get<int>();
                    EXPECT_GE(check["window_us"][0].get<int>(), length) << check.dump();
                    EXPECT_LE(check["window_us"][0].get<int>(), length + 16) << check.dump();
                    EXPECT_EQ(check["window_us"][1].get<int>() - check["window_us"][0].get<int>(), board ? 4 : 2)
                        << check.dump();
                }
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
        EXPECT_EQ(doc["not_measured_count"], 0);
        EXPECT_EQ(doc["verdict"], c.faults.empty() ? "pass" : "fail");
        EXPECT_EQ(r["verdict"], c.faults.empty() ? "pass" : "fail");
    }
}

// The evidence of a counter fault names every check that led to it: the 3 ms window a wrapping
// clock fails after passing the 4 ms one, and a chain that passed at the wrong rate.
TEST(SelftestVerdicts, CounterEvidenceNamesEveryCheck)
{
    SelftestRig fast({"--clock", "25000000"});
    const selftest::SelftestRun wraps = fast.run();
    ASSERT_EQ(wraps.runs[0].faults.size(), 3u);
    EXPECT_EQ(wraps.runs[0].faults[0].evidence.rfind("direct check in 3 ms: loaded 60000, read ", 0), 0u)
        << wraps.runs[0].faults[0].evidence;
    EXPECT_NE(wraps.runs[0].faults[0].evidence.find(", not inside 21000 to 30000; passed the direct check in 4 ms"),
              std::string::npos)
        << wraps.runs[0].faults[0].evidence;

    SelftestRig too_fast({"--clock", "13010000"});
    const selftest::SelftestRun off_rate = too_fast.run();
    ASSERT_EQ(off_rate.runs[0].faults.size(), 3u);
    const std::string& e = off_rate.runs[0].faults[1].evidence;
    EXPECT_EQ(e.rfind("direct check in 4 ms: loaded 60000, read ", 0), 0u) << e;
    EXPECT_NE(e.find("passed the chained check in 3 ms"), std::string::npos) << e;
    EXPECT_NE(e.find("but at 0.79 times the rate counter 0's output gives it in the chain"), std::string::npos) << e;
}

// A board without the jumper whose counter 2, retested as if chained, wraps round into the
// chain's bounds in both windows at 0.96 of the rate counter 0's output would give it: the counts
// allow no rate that counter 0's count allows too, so the chain explains nothing (a 5 % band
// round the rate once let it pass).
TEST(SelftestVerdicts, AChainThatDoesNotFollowCounter0ExplainsNothing)
{
    SelftestRig rig({"--clock", "13010000"});
    int replace = 0, window = 0;
    // Counter 2's chained checks end with a latch of counter 2 alone (the direct ones read back
    // all three): their two reads then give these counts, 500 and 375 steps from 600.
    rig.jump_before_latch = [&](int, int counters) {
        if (counters == 4) replace = 2;
        return std::int64_t{0};
    };
    rig.filter_in = [&](std::uint16_t port, std::uint8_t got) -> std::uint8_t {
        if (replace == 0 || port != testing_support::base + 10) return got;
        const std::uint16_t count = window == 0 ? 100 : 225;
        if (--replace == 1) return static_cast<std::uint8_t>(count & 0xFF);
        ++window;
        return static_cast<std::uint8_t>(count >> 8);
    };
    const selftest::SelftestRun run = rig.run();
    const selftest::CounterVerdict& v = run.runs[0].counters->counters[2];
    ASSERT_EQ(v.checks.size(), 3u);
    EXPECT_EQ(v.checks[1].count, 100);
    EXPECT_EQ(v.checks[2].count, 225);
    EXPECT_EQ(v.checks[2].result, CheckResult::pass) << "the chain's bounds pass both";
    EXPECT_NEAR(v.chain_rate_ratio, 0.96, 0.005);
    EXPECT_EQ(v.result, CheckResult::fail);
    ASSERT_EQ(run.runs[0].faults.size(), 3u);
    EXPECT_EQ(run.runs[0].faults[2].line.signal, "PIT CLCK 2");
}

TEST(SelftestVerdicts, PinsComeFromTheConnectorTable)
{
    SelftestRig rig(
        {"--loopback", "--plug", "loopback", "--tests", "loopback", "--stuck", "A.3=0", "--short", "C.0=B.6"});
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
        return port == testing_support::base ? static_cast<std::uint8_t>(got | 0x10) : got;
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
        const bool a_drives_0x42 = port == testing_support::base + 1 && rig.board->in(testing_support::base) == 0x42;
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
        for (std::uint16_t port = 768; port <= 771; ++port)
            EXPECT_EQ(written.count(port), 0u) << show(args) << " port " << port;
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
    std::uint16_t last_8255 = 0;
    for (const auto& a : outs)
        if (a.port >= 768 && a.port <= 771) last_8255 = a.port;
    EXPECT_EQ(last_8255, 771) << "the last write of the run to the 8255 is the mode word";
}

TEST(SelftestVerdicts, TextReportOneLinePerTestThenFaultsThenTheVerdict)
{
    SelftestRig rig({"--loopback", "--plug", "loopback", "--stuck", "A.3=0", "--dead-counter", "2"});
    const std::string text = selftest::text_report(rig.run());
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 5u) << text;
    EXPECT_EQ(lines[0].rfind("counters: FAIL (counter 0 OK, read 13840 in 8000..20000 direct (counts at 11.50 MHz; "
                             "accepted 10.0 to 13.0); counter 1 OK, ",
                             0),
              0u)
        << lines[0];
    EXPECT_EQ(lines[1], "loopback: FAIL (1 line fault)");
    EXPECT_EQ(lines[2],
              "  PIT CLCK 2: counter outside its window: direct check in 4 ms: loaded 60000, read 0, not inside "
              "8000 to 20000; chained check in 4 ms: loaded 600, read 0, not inside 80 to 200");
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
        return ++reads > 3200 && port == testing_support::base + 1 ? static_cast<std::uint8_t>(got & ~0x04) : got;
    };
    const selftest::SelftestRun run = rig.run();
    EXPECT_EQ(run.runs.size(), 3u);
    EXPECT_TRUE(run.runs[1].passed());
    EXPECT_FALSE(run.runs[2].passed());
    EXPECT_FALSE(run.runs[1].loopback.has_value()) << "a later passing run keeps no readings";
    EXPECT_TRUE(run.runs[2].loopback.has_value());
}

// A window the process lost the CPU in for longer than a counter can run without wrapping at
// the fastest accepted clock (the clock jumps before the latch, and the board's counters run on
// meanwhile) is measured again; the report shows the attempts and the interval of the settled
// one. A jump of 1 ms would have left counter 0 reading about 2,500.
TEST(SelftestVerdicts, APreemptedWindowIsMeasuredAgain)
{
    SelftestRig rig({"--format", "json"});
    rig.jump_before_latch = [](int n, int) { return n == 0 || n == 2 ? std::int64_t{1'000'000} : 0; };
    const selftest::SelftestRun run = rig.run();
    EXPECT_EQ(run.verdict(), selftest::Verdict::pass);
    EXPECT_EQ(selftest::exit_status(run), selftest::status_pass);
    const nlohmann::json doc = nlohmann::json::parse(selftest::json_report(run));
    for (std::size_t n = 0; n < 3; ++n) {
        const nlohmann::json& counter = doc["runs"][0]["tests"][0]["counters"][n];
        EXPECT_EQ(counter["attempts"], 2) << counter.dump();
        ASSERT_EQ(counter["checks"].size(), 2u);
        EXPECT_EQ(counter["checks"][1]["attempts"], 2) << "the 3 ms window, disturbed once too";
    }
    const nlohmann::json& counter_0 = doc["runs"][0]["tests"][0]["counters"][0];
    EXPECT_EQ(counter_0["window_us"], nlohmann::json::array({4012, 4016}));
    EXPECT_EQ(counter_0["count"], healthy_counts[0]);
    EXPECT_EQ(counter_0["checks"][1]["window_us"], nlohmann::json::array({3012, 3016}));
    EXPECT_EQ(rig.latches, 4) << "two shared windows, each measured twice";
}

// An empty bus is named as such however long the process lost the CPU in each window: 65535 is
// no count of a loaded counter, whether or not the window could judge one.
TEST(SelftestVerdicts, AnEmptyBusIsNamedThoughEveryWindowIsDisturbed)
{
    SelftestRig rig({"--no-board"});
    rig.jump_before_latch = [](int, int) { return std::int64_t{3'000'000}; }; // past any count's round
    const selftest::SelftestRun run = rig.run();
    ASSERT_EQ(run.runs.size(), 1u);
    ASSERT_EQ(run.runs[0].faults.size(), 1u);
    EXPECT_EQ(run.runs[0].faults[0].kind, selftest::FaultKind::no_board);
    EXPECT_EQ(selftest::exit_status(run), selftest::status_fail);
}

// No settled attempt within 2 s: no verdict, "not measured", exit status 4; a counter that did
// not move fails at once however disturbed its windows, and a fault found makes the run fail.
TEST(SelftestVerdicts, EveryWindowDisturbedIsNotMeasured)
{
    const auto preempted = [](int, int) { return std::int64_t{1'000'000}; };
    SelftestRig rig({});
    rig.jump_before_latch = preempted;
    const selftest::SelftestRun run = rig.run();
    EXPECT_EQ(run.verdict(), selftest::Verdict::not_measured);
    EXPECT_EQ(run.fault_count(), 0u);
    EXPECT_EQ(run.not_measured_count(), 3u);
    EXPECT_EQ(selftest::exit_status(run), selftest::status_not_measured);
    const nlohmann::json doc = nlohmann::json::parse(selftest::json_report(run));
    const nlohmann::json& counters = doc["runs"][0]["tests"][0];
    EXPECT_EQ(counters["verdict"], "not measured");
    EXPECT_EQ(counters["counters"][0]["verdict"], "not measured");
    const int attempts = counters["counters"][0]["attempts"].get<int>();
    EXPECT_GE(attempts, 2'000 / 9) << "5 ms windows and up to 4 ms asleep between, for 2 s";
    EXPECT_LE(attempts, 2'000 / 5);
    EXPECT_EQ(counters["counters"][0]["window_us"], nlohmann::json::array({4012, 5016}));
    EXPECT_EQ(doc["verdict"], "not measured");
    EXPECT_EQ(doc["not_measured_count"], 3);
    const std::string text = selftest::text_report(run);
    EXPECT_NE(text.find("counters: NOT MEASURED (counter 0 not measured, " + std::to_string(attempts) +
                        " windows of 4 ms disturbed (the last 4.012 to 5.016 ms); counter 1 not measured"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.substr(text.find("\n") + 1), "NOT MEASURED: 3 counters without a clean window\n");
    // For CI: skipped, not passed and not failed.
    selftest::ReportHeader header;
    const std::string tap = selftest::whole_report(selftest::ReportFormat::tap, header, run);
    EXPECT_NE(tap.find("\nok 1 - run 1: counters # SKIP not measured: no clean window in any attempt\n1..1\n"),
              std::string::npos)
        << tap;
    const std::string junit = selftest::whole_report(selftest::ReportFormat::junit, header, run);
    EXPECT_NE(junit.find("tests=\"4\" failures=\"0\" errors=\"0\" skipped=\"4\""), std::string::npos) << junit;
    EXPECT_NE(junit.find("name=\"counter 0\">\n      <skipped message=\"not measured: "), std::string::npos) << junit;

    SelftestRig dead({"--dead-counter", "2"});
    dead.jump_before_latch = preempted;
    const selftest::SelftestRun one_dead = dead.run();
    EXPECT_EQ(one_dead.fault_count(), 1u);
    EXPECT_EQ(one_dead.not_measured_count(), 2u);
    EXPECT_EQ(selftest::exit_status(one_dead), selftest::status_fail) << "a fault found outweighs a counter unmeasured";
    EXPECT_EQ(one_dead.runs[0].counters->counters[2].deciding().attempts, 1) << "a counter that did not move";
}

// On a bus whose accesses take 50 us (a port file served by another process) every interval is
// 100 us wide, 2.5 % of the 4 ms window: boards well inside and outside the band get the
// verdicts they get on the in-process board. The loopback walk, 91 ms there, makes the first
// window's first attempt too long to judge; the next attempts run without it.
TEST(SelftestVerdicts, ASlowBusGivesTheVerdictsOfTheInProcessBoard)
{
    struct Board {
        std::vector<const char*> args;
        std::vector<std::string> faults; // the signals named
    };
    const Board boards[] = {
        {{}, {}},
        {{"--loopback", "--plug", "loopback"}, {}},
        {{"--clock", "9700000"}, {"PIT CLCK 0", "PIT CLCK 1", "PIT CLCK 2"}},
        {{"--clock", "13400000"}, {"PIT CLCK 0", "PIT CLCK 1", "PIT CLCK 2"}},
        {{"--clock", "25000000"}, {"PIT CLCK 0", "PIT CLCK 1", "PIT CLCK 2"}},
        {{"--chained"}, {}},
        {{"--dead-counter", "1"}, {"PIT CLCK 1"}},
        {{"--chained", "--dead-counter", "1"}, {"PIT CLCK 1", "PIT CLCK 2"}},
        {{"--no-board"}, {"board"}},
        {{"--loopback", "--plug", "loopback", "--stuck", "A.3=0"}, {"PA3"}},
    };
    for (const Board& b : boards) {
        for (const std::int64_t access_ns : {std::int64_t{0}, std::int64_t{50'000}}) {
            SelftestRig rig(b.args);
            rig.access_ns = access_ns;
            const selftest::SelftestRun run = rig.run();
            std::vector<std::string> named;
            for (const selftest::Fault& f : run.runs[0].faults) named.push_back(f.line.signal);
            EXPECT_EQ(named, b.faults) << show(b.args) << ", " << access_ns << " ns an access";
            EXPECT_EQ(run.not_measured_count(), 0u) << show(b.args) << ", " << access_ns << " ns an access";
        }
    }
}

// When the counter checks could not have real-time priority the report says so once, however
// many runs, with the remedy; when they had it, or nothing was asked for, it says nothing.
TEST(SelftestVerdicts, TheReportSaysOnceThatRealTimeWasRefused)
{
    struct Scheduling final : platform::Scheduling {
        bool allow = false;
        int entered = 0;
        bool enter_realtime() override { return ++entered, allow; }
        void leave_realtime() override {}
    };
    const std::string note = "note: the counter checks ran without real-time priority";
    for (const bool allow : {false, true}) {
        SelftestRig rig({"--repeat", "3"});
        Scheduling scheduling;
        scheduling.allow = allow;
        platform::Machine m = platform::installed();
        m.scheduling = &scheduling;
        platform::install(m);
        const selftest::SelftestRun run = rig.run();
        EXPECT_EQ(scheduling.entered, 3);
        const std::string text = selftest::text_report(run);
        const std::size_t at = text.find(note);
        if (allow) {
            EXPECT_EQ(at, std::string::npos) << text;
            continue;
        }
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_EQ(text.find(note, at + 1), std::string::npos) << "once: " << text;
        const std::string line = text.substr(at, text.find('\n', at) - at);
        EXPECT_NE(line.find("CAP_SYS_NICE"), std::string::npos) << line;
        EXPECT_NE(line.find("ulimit -r"), std::string::npos) << line;
        EXPECT_EQ(text.substr(text.size() - 5), "PASS\n") << "the verdict still comes last";
        const nlohmann::json doc = nlohmann::json::parse(selftest::json_report(run));
        EXPECT_EQ(doc["note"], line);
    }
    SelftestRig plain({});
    EXPECT_EQ(selftest::text_report(plain.run()).find(note), std::string::npos) << "no scheduling, nothing asked";
}

// The rig's clock moves 1 us a reading and nothing else moves it: a healthy board's run is the
// two windows of 4 and 3 ms the three counters share, and a microsecond for each of the readings
// around them (those of the register accesses, the run and its counters test), the same on
// every run whatever the host's speed. The loopback walk runs inside the first window.
TEST(SelftestVerdicts, RunsAreTimedOnTheMachinesClock)
{
    SelftestRig rig({"--repeat", "2"});
    const selftest::SelftestRun run = rig.run();
    ASSERT_EQ(run.runs.size(), 2u);
    EXPECT_DOUBLE_EQ(run.runs[0].duration_ms, 7.073);
    EXPECT_DOUBLE_EQ(run.runs[1].duration_ms, 7.073);
    EXPECT_DOUBLE_EQ(run.duration_ms, 14.151);

    SelftestRig both({"--loopback", "--plug", "loopback"});
    const selftest::SelftestRun with_walk = both.run();
    EXPECT_EQ(with_walk.verdict(), selftest::Verdict::pass);
    EXPECT_LT(with_walk.runs[0].duration_ms, 9.0);
    EXPECT_GT(with_walk.runs[0].loopback_ms, 1.0) << "the walk's own time, inside the first window";
    EXPECT_LT(with_walk.runs[0].counters_ms + with_walk.runs[0].loopback_ms, with_walk.runs[0].duration_ms + 0.001);
}

// --duration on the machine's clock: no run starts once it is over, and every run that fits
// starts; with --repeat the smaller bound wins.
TEST(SelftestVerdicts, DurationBoundsTheRunsOnTheMachinesClock)
{
    SelftestRig rig({"--duration", "1s"});
    EXPECT_EQ(rig.parsed.options.repeat, 0u) << "alone, it runs until the time is up";
    const selftest::SelftestRun run = rig.run();
    ASSERT_GT(run.runs.size(), 40u);
    EXPECT_EQ(run.summary.runs, run.runs.size());
    EXPECT_LT(run.runs.back().start_ms, 1000.0);
    EXPECT_GE(run.runs.back().start_ms + run.runs.back().duration_ms, 1000.0) << "the next run would start too late";
    EXPECT_EQ(run.verdict(), selftest::Verdict::pass);

    SelftestRig both({"--duration", "1s", "--repeat", "10"});
    EXPECT_EQ(both.run().summary.runs, 10u);
}

} // namespace

namespace {

// A stop signal is looked at between the steps of a run and, once more, after the last run: one
// that came while the last run ran still ends the invocation with 128 + its number, and the
// report says it came after the last run; one that came earlier stops the runs after that one.
TEST(SelftestSignals, ASignalDuringTheLastRunIsToldAsComingAfterIt)
{
    struct Case {
        int arrives_in_run;
        std::uint32_t runs;
        bool after_last;
        std::string text_end, tap_end;
    };
    const std::vector<Case> cases{
        {2, 2, true, "INTERRUPTED by SIGTERM after the last run (2 runs)\n",
         "Bail out! interrupted by SIGTERM after the last run (2 runs)\n"},
        {1, 1, false, "INTERRUPTED by SIGTERM after 1 run\n", "Bail out! interrupted by SIGTERM after 1 run\n"},
    };
    for (const Case& c : cases) {
        SelftestRig rig({"--loopback", "--plug", "loopback", "--tests", "loopback", "--repeat", "2"});
        bool arrived = false;
        int finished = 0;
        selftest::RunHooks hooks;
        hooks.stop = [&] { return arrived ? SIGTERM : 0; };
        hooks.finished = [&](const selftest::RunResult&) {
            // The signal came during this run's last step, when nothing was left to stop.
            if (++finished == c.arrives_in_run) arrived = true;
            return true;
        };
        const selftest::Summary summary = selftest::run_tests(rig.parsed.options, hooks, nullptr);
        EXPECT_EQ(summary.runs, c.runs) << c.arrives_in_run;
        EXPECT_EQ(summary.signal, SIGTERM);
        EXPECT_EQ(summary.signal_after_last_run, c.after_last);
        selftest::ReportOutput output{nullptr};
        EXPECT_EQ(selftest::invocation_status(summary, output, false), 128 + SIGTERM);
        const std::string text = selftest::report_writer(selftest::ReportFormat::text, false, true)->end(summary);
        EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1), c.text_end);
        const std::string tap = selftest::report_writer(selftest::ReportFormat::tap, false, true)->end(summary);
        EXPECT_EQ(tap.substr(tap.rfind('\n', tap.size() - 2) + 1), c.tap_end);
        const nlohmann::json json =
            nlohmann::json::parse(selftest::report_writer(selftest::ReportFormat::jsonl, false, true)->end(summary));
        EXPECT_EQ(json["verdict"], "interrupted");
        EXPECT_EQ(json.value("signal_after_last_run", false), c.after_last);
    }
}

} // namespace
