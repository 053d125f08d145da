// The built vx420-selftest, run as a script, a CI server or a burn-in rack runs it: stdout the
// report and nothing else, the verdict's exit status, real signals ending a burn-in with a
// report, memory that stays flat, and a report that cannot be written told as such.
#include "support/command.h"

#include <cstring>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status;
    std::string out;
};

const std::string selftest = std::string(VX420_BUILD_DIR) + "/vx420-selftest";

// stderr goes to stdout's end, so a single stream shows anything the program says.
Outcome run(const std::string& args)
{
    const testing_support::CommandResult r = testing_support::run_command(selftest + " " + args + " 2>&1");
    return {r.status, r.output};
}

struct TempDir {
    TempDir()
    {
        char name[] = "/tmp/vx420-selftest-exe-XXXXXX";
        if (!::mkdtemp(name))
            throw std::runtime_error(std::string("no temporary folder in /tmp: ") + std::strerror(errno));
        path = name;
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

// The selftest started with its stdout on a pipe the test reads line by line, stderr to a file.
class Running {
public:
    // wrapper: a command the selftest is started through ("nohup"), or empty.
    explicit Running(const std::vector<std::string>& args, const fs::path& err, const std::string& asan_extra = "",
                     const std::string& wrapper = "")
    {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], 1);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(e, 2);
            ::close(fds[0]);
            ::close(fds[1]);
            if (!asan_extra.empty()) {
                const char* old = std::getenv("ASAN_OPTIONS");
                const std::string options = std::string(old ? old : "") + ":" + asan_extra;
                ::setenv("ASAN_OPTIONS", options.c_str(), 1);
            }
            std::vector<char*> argv;
            if (!wrapper.empty()) argv.push_back(const_cast<char*>(wrapper.c_str()));
            argv.push_back(const_cast<char*>(selftest.c_str()));
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        fd_ = fds[0];
    }
    ~Running()
    {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) ::close(fd_);
    }
    pid_t pid() const { return pid_; }
    int fd() const { return fd_; }

    // The next whole line of stdout, without its newline; nullopt at the end.
    std::optional<std::string> line()
    {
        for (;;) {
            const auto end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string l = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return l;
            }
            char chunk[4096];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    std::string rest()
    {
        std::string all = buffer_;
        buffer_.clear();
        char chunk[4096];
        for (ssize_t n; (n = ::read(fd_, chunk, sizeof chunk)) > 0;) all.append(chunk, static_cast<std::size_t>(n));
        return all;
    }
    // How the process ended: its exit status, or -1 when a signal killed it.
    int wait()
    {
        int raw = 0;
        ::waitpid(pid_, &raw, 0);
        reaped_ = true;
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    bool reaped_ = false;
    std::string buffer_;
};

std::vector<nlohmann::json> json_lines(const fs::path& path)
{
    std::vector<nlohmann::json> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Started by nohup, a burn-in runs through SIGHUP to its end and passes.
TEST(SelftestExecutable, NohupKeepsABurnInAliveThroughSighup)
{
    TempDir dir;
    Running p(
        {"--sim", "--loopback", "--plug", "loopback", "--tests", "loopback", "--duration", "1s", "--format", "jsonl"},
        dir.path / "err", "", "nohup");
    const auto start = p.line();
    ASSERT_TRUE(start) << slurp(dir.path / "err");
    const auto first = p.line();
    ASSERT_TRUE(first);
    EXPECT_EQ(nlohmann::json::parse(*first)["type"], "run");
    ASSERT_EQ(::kill(p.pid(), SIGHUP), 0);
    std::vector<nlohmann::json> after;
    while (const auto line = p.line()) after.push_back(nlohmann::json::parse(*line));
    EXPECT_EQ(p.wait(), 0) << slurp(dir.path / "err");
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back()["type"], "summary");
    EXPECT_EQ(after.back()["verdict"], "pass");
    EXPECT_FALSE(after.back().contains("signal"));
    EXPECT_GE(after.back()["duration_ms"].get<double>(), 1000.0) << "it ran its whole second";
}

TEST(SelftestExecutable, JsonOnStdoutNothingElseAndTheVerdictsStatus)
{
    const Outcome ok = run("--sim --loopback --plug loopback --tests loopback --format json --label 'SN 0042'");
    EXPECT_EQ(ok.status, 0) << ok.out;
    const auto doc = nlohmann::json::parse(ok.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << ok.out;
    EXPECT_EQ(doc["verdict"], "pass");
    EXPECT_EQ(doc["board"]["backend"], "simulated");
    EXPECT_EQ(doc["label"], "SN 0042");
    EXPECT_EQ(doc["version"], "1.0.0");
    EXPECT_EQ(doc["schema_version"], 3);
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(doc["host"], host);
    const std::string started = doc["started"];
    ASSERT_EQ(started.size(), 20u) << started;
    EXPECT_EQ(started[10], 'T');
    EXPECT_EQ(started.back(), 'Z');

    const Outcome bad = run("--sim --loopback --plug loopback --tests loopback --short B.1=A.6");
    EXPECT_EQ(bad.status, 1) << bad.out;
    EXPECT_NE(bad.out.find("PA1 pin 35 (wired to PB1 pin 19): shorted to PA6 pin 45 (wired to PB6 pin 29)"),
              std::string::npos)
        << bad.out;

    const Outcome usage = run("--sim --stuck X.1=0");
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.out.rfind("vx420-selftest: --stuck: 'X.1=0' is not PORT.BIT=LEVEL", 0), 0u) << usage.out;

    // An error before any test is also a report a program can read.
    const testing_support::CommandResult json_usage =
        testing_support::run_command(selftest + " --format json --sim --repeat 0 2>/dev/null");
    EXPECT_EQ(json_usage.status, 2);
    const auto error = nlohmann::json::parse(json_usage.output, nullptr, false);
    ASSERT_FALSE(error.is_discarded()) << json_usage.output;
    EXPECT_EQ(error["verdict"], "error");
    EXPECT_EQ(error["exit_status"], 2);
    EXPECT_EQ(error["error"], "--repeat: '0' is not a number of runs (1 to 1000000)");
}

// A burn-in ended by each signal: the runs so far are reported (each line parsed as it arrives),
// the status is 128 + the signal, and the trace ends with every port of the 8255 an input.
TEST(SelftestExecutable, SignalsEndABurnInWithTheReportSoFar)
{
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        TempDir dir;
        const fs::path trace = dir.path / "trace.jsonl";
        // The loopback alone: its verdicts do not hang on the machine's load as the counters' do.
        Running p({"--sim", "--loopback", "--plug", "loopback", "--tests", "loopback", "--until-fail", "--format",
                   "jsonl", "--trace", trace.string()},
                  dir.path / "err");
        const auto start = p.line();
        ASSERT_TRUE(start);
        EXPECT_EQ(nlohmann::json::parse(*start)["type"], "start");
        for (int n = 1; n <= 3; ++n) {
            const auto line = p.line();
            ASSERT_TRUE(line) << "run " << n;
            const auto run = nlohmann::json::parse(*line);
            EXPECT_EQ(run["type"], "run");
            EXPECT_EQ(run["run"], n);
            EXPECT_EQ(run["verdict"], "pass");
        }
        ASSERT_EQ(::kill(p.pid(), sig), 0);
        std::vector<nlohmann::json> after;
        while (const auto line = p.line()) after.push_back(nlohmann::json::parse(*line));
        EXPECT_EQ(p.wait(), 128 + sig) << slurp(dir.path / "err");
        ASSERT_FALSE(after.empty());
        const nlohmann::json& summary = after.back();
        EXPECT_EQ(summary["type"], "summary");
        EXPECT_EQ(summary["verdict"], "interrupted");
        EXPECT_EQ(summary["signal"], sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP");
        EXPECT_EQ(summary["run_count"], 3 + after.size() - 1) << "every complete run is reported";
        EXPECT_EQ(summary["trace"]["runs"], "failed and last");

        const std::vector<nlohmann::json> accesses = json_lines(trace);
        ASSERT_FALSE(accesses.empty());
        int last_mode = -1;
        for (const nlohmann::json& a : accesses)
            if (a["dir"] == "out" && a["port"] == 771) last_mode = a["value"];
        EXPECT_EQ(last_mode, 0x9B);
        // Only the last run is kept: its five mode words and the last, not five for every run.
        std::size_t mode_words = 0;
        for (const nlohmann::json& a : accesses) mode_words += a["dir"] == "out" && a["port"] == 771;
        EXPECT_LE(mode_words, 6u);
    }
}

// The report of a finished burn-in in one JSON document, cut short by the first signal, and a
// second signal while the report cannot be written ends the process at once.
TEST(SelftestExecutable, ASecondSignalEndsAtOnce)
{
    TempDir dir;
    Running p({"--sim", "--loopback", "--plug", "loopback", "--tests", "loopback", "--repeat", "1000000", "--format",
               "jsonl"},
              dir.path / "err");
    // Nobody reads: once the pipe is full the program waits in its write of a run's line.
    const int capacity = ::fcntl(p.fd(), F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    for (int queued = 0; queued < capacity - 8192;) {
        ASSERT_EQ(::ioctl(p.fd(), FIONREAD, &queued), 0);
        ::usleep(10'000);
    }
    ASSERT_EQ(::kill(p.pid(), SIGINT), 0);
    ASSERT_EQ(::kill(p.pid(), SIGTERM), 0);
    EXPECT_EQ(p.wait(), 128 + SIGTERM);
}

// A day's burn-in in half a minute: its memory stays what it was after the first runs. The
// assertion is on memory alone, which the machine's load does not change.
TEST(SelftestExecutable, ABurnInsMemoryStaysFlat)
{
    TempDir dir;
    // The sanitizer keeps freed memory in quarantine, which would look like growth.
    Running p({"--sim", "--loopback", "--plug", "loopback", "--tests", "loopback", "--until-fail", "--duration", "30s",
               "--format", "jsonl"},
              dir.path / "err", "quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
    auto rss_kb = [&]() -> long {
        std::ifstream status("/proc/" + std::to_string(p.pid()) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
        return -1;
    };
    long first = -1, last = -1;
    std::size_t runs = 0;
    std::string summary;
    while (const auto line = p.line()) {
        const auto record = nlohmann::json::parse(*line, nullptr, false);
        ASSERT_FALSE(record.is_discarded()) << *line;
        if (record["type"] == "summary") {
            summary = *line;
            break;
        }
        if (record["type"] != "run") continue;
        ++runs;
        const long rss = rss_kb();
        if (runs == 20) first = rss;
        if (runs > 20 && rss > 0) last = std::max(last, rss);
    }
    EXPECT_EQ(p.wait(), 0) << slurp(dir.path / "err");
    ASSERT_GT(first, 0);
    ASSERT_GT(runs, 100u);
    EXPECT_LE(last - first, 2048) << "kB more after " << runs << " runs";
    const auto end = nlohmann::json::parse(summary);
    EXPECT_EQ(end["run_count"], runs);
    EXPECT_EQ(end["verdict"], "pass");
}

TEST(SelftestExecutable, AReportThatCannotBeWrittenIsAFailure)
{
    TempDir dir;
    const std::string pass = "--sim --loopback --plug loopback --tests loopback";
    const std::string fail = pass + " --stuck A.1=0";
    struct Case {
        std::string args, redirect;
        int status;
        std::string message;
    };
    const std::vector<Case> cases{
        {pass, ">&-", 2, "vx420-selftest: cannot write the report: standard output is not open for writing\n"},
        {pass, ">/dev/full", 2, "vx420-selftest: cannot write the report: No space left on device\n"},
        {pass + " --format json", ">/dev/full", 2,
         "vx420-selftest: cannot write the report: No space left on device\n"},
        // The trace opened with stdout closed does not take its descriptor: the report fails, the trace is whole.
        {pass + " --trace " + (dir.path / "t.jsonl").string(), ">&-", 2,
         "vx420-selftest: cannot write the report: standard output is not open for writing\n"},
    };
    for (const Case& c : cases) {
        const testing_support::CommandResult s =
            testing_support::run_command("sh -c '" + selftest + " " + c.args + " " + c.redirect + " 2>" +
                                         (dir.path / "err").string() + "; echo $?'");
        EXPECT_EQ(s.output, std::to_string(c.status) + "\n") << c.args << " " << c.redirect;
        EXPECT_EQ(slurp(dir.path / "err"), c.message) << c.args << " " << c.redirect;
    }
    for (const nlohmann::json& a : json_lines(dir.path / "t.jsonl")) EXPECT_TRUE(a.contains("port")) << a.dump();

    // A failing board whose trace is lost still exits 1, and its report says the trace is
    // incomplete. The trace is lost to the file size limit (its signal ignored, so the write
    // fails); the report goes to a pipe, which has no such limit.
    const std::string limited = "sh -c 'trap \"\" XFSZ; ulimit -f 2; exec " + selftest + " \"$@\"' selftest ";
    const fs::path big = dir.path / "big.jsonl";
    const testing_support::CommandResult lost =
        testing_support::run_command(limited + fail + " --format json --trace " + big.string() + " 2>/dev/null");
    EXPECT_EQ(lost.status, 1) << lost.output;
    const auto doc = nlohmann::json::parse(lost.output, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << lost.output;
    EXPECT_EQ(doc["trace"]["complete"], false);
    EXPECT_EQ(doc["trace"]["problem"].get<std::string>().rfind(
                  "trace file '" + big.string() + "' is incomplete: File too large", 0),
              0u)
        << doc["trace"];
    const testing_support::CommandResult lost_pass =
        testing_support::run_command(limited + pass + " --trace " + big.string() + " 2>&1");
    EXPECT_EQ(lost_pass.status, 2) << lost_pass.output;
    EXPECT_NE(lost_pass.output.find("\ntrace: trace file '" + big.string() + "' is incomplete: File too large"),
              std::string::npos)
        << lost_pass.output;
}

// The JUnit report as CI servers read it: well-formed for xmllint, and every suite, property,
// case and failure where Debian's junitparser finds them.
TEST(SelftestExecutable, JunitIsReadByJunitparserAndXmllint)
{
    TempDir dir;
    const fs::path xml = dir.path / "report.xml";
    const testing_support::CommandResult r = testing_support::run_command(
        // Dead counters read 0 whatever the machine's load: the counters' cases fail alike every time.
        selftest + " --sim --loopback --plug loopback --repeat 2 --stuck A.3=0 --format junit" +
        " --dead-counter 0 --dead-counter 1 --dead-counter 2" + " --label 'SN<1>&\"x' >" + xml.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(testing_support::run_command("xmllint --noout " + xml.string() + " 2>&1").status, 0);
    const fs::path script = dir.path / "read.py";
    std::ofstream(script) << "import sys\n"
                             "from junitparser import JUnitXml, Failure\n"
                             "for suite in JUnitXml.fromfile(sys.argv[1]):\n"
                             "    p = {x.name: x.value for x in suite.properties()}\n"
                             "    print(suite.name, suite.tests, suite.failures, suite.errors, len(suite.timestamp),\n"
                             "          suite.time > 0, p['base'], p['backend'], p['label'], p['version'])\n"
                             "    for case in suite:\n"
                             "        f = [x for x in case.result if isinstance(x, Failure)]\n"
                             "        print(' ', case.classname, case.name, '|', f[0].message if f else 'ok')\n";
    const testing_support::CommandResult read =
        testing_support::run_command("/usr/bin/python3 " + script.string() + " " + xml.string() + " 2>&1");
    EXPECT_EQ(read.status, 0) << read.output;
    std::string expected;
    for (const char* run : {"1", "2"})
        expected += std::string("vx420-selftest run ") + run +
                    " 9 7 0 19 True 768 simulated SN<1>&\"x 1.0.0\n"
                    "  vx420-selftest.counters counters | counters: FAIL\n"
                    "  vx420-selftest.counters counter 0 | PIT CLCK 0: counter outside its window: direct check in "
                    "4 ms: loaded 60000, read 0, not inside 8000 to 20000\n"
                    "  vx420-selftest.counters counter 1 | PIT CLCK 1: counter outside its window: direct check in "
                    "4 ms: loaded 60000, read 0, not inside 8000 to 20000; chained check in 4 ms: loaded 6000, read 0, "
                    "not inside 800 to 2000\n"
                    "  vx420-selftest.counters counter 2 | PIT CLCK 2: counter outside its window: direct check in "
                    "4 ms: loaded 60000, read 0, not inside 8000 to 20000; chained check in 4 ms: loaded 600, read 0, "
                    "not inside 80 to 200\n"
                    "  vx420-selftest.loopback loopback | loopback: FAIL (1 line fault)\n"
                    "  vx420-selftest.loopback A to B | 136 of 272 steps read wrong\n"
                    "  vx420-selftest.loopback B to A | 136 of 272 steps read wrong\n"
                    "  vx420-selftest.loopback C low to C high | ok\n"
                    "  vx420-selftest.loopback C high to C low | ok\n";
    EXPECT_EQ(read.output, expected);
}

// The TAP report as Debian's TAP parser (python3-tap) reads it: version, each test point, the
// YAML block of a failed one, the plan at the end; and "Bail out!" for an interrupted burn-in.
TEST(SelftestExecutable, TapIsReadByTheTapParser)
{
    TempDir dir;
    const fs::path tap = dir.path / "report.tap";
    const fs::path script = dir.path / "read.py";
    std::ofstream(script) << "import sys\n"
                             "from tap.parser import Parser\n"
                             "for line in Parser().parse_file(sys.argv[1]):\n"
                             "    if line.category == 'test':\n"
                             "        y = line.yaml_block\n"
                             "        f = y['faults'][0] if y else None\n"
                             "        print(line.number, line.ok, line.description,\n"
                             "              (f['signal'], f.get('pin'), f['kind']) if f else '')\n"
                             "    elif line.category == 'plan': print('plan', line.expected_tests)\n"
                             "    elif line.category == 'version': print('version', line.version)\n"
                             "    elif line.category == 'bail': print('bail', line.reason)\n"
                             "    else: print(line.category)\n";
    const std::string read = "/usr/bin/python3 " + script.string() + " " + tap.string() + " 2>&1";
    EXPECT_EQ(testing_support::run_command(selftest +
                                           " --sim --loopback --plug loopback --repeat 2 --stuck A.3=0 --format tap" +
                                           " --dead-counter 0 --dead-counter 1 --dead-counter 2 >" + tap.string())
                  .status,
              1);
    const testing_support::CommandResult parsed = testing_support::run_command(read);
    EXPECT_EQ(parsed.output, "version 14\n"
                             "diagnostic\n"
                             "1 False - run 1: counters ('PIT CLCK 0', None, 'counter outside its window')\n"
                             "2 False - run 1: loopback ('PA3', 39, 'stuck low')\n"
                             "3 False - run 2: counters ('PIT CLCK 0', None, 'counter outside its window')\n"
                             "4 False - run 2: loopback ('PA3', 39, 'stuck low')\n"
                             "plan 4\n");

    // Interrupted: the runs so far, the plan, and a bail-out naming the signal.
    Running p({"--sim", "--loopback", "--plug", "loopback", "--tests", "loopback", "--until-fail", "--format", "tap"},
              dir.path / "err");
    std::string text;
    for (int n = 0; n < 4; ++n) {
        const auto line = p.line(); // the version, the header's comment, two test points
        ASSERT_TRUE(line);
        text += *line + "\n";
    }
    ASSERT_EQ(::kill(p.pid(), SIGTERM), 0);
    std::ofstream(tap) << text << p.rest();
    EXPECT_EQ(p.wait(), 128 + SIGTERM);
    const testing_support::CommandResult bailed = testing_support::run_command(read);
    EXPECT_NE(bailed.output.find("\nplan "), std::string::npos) << bailed.output;
    EXPECT_EQ(bailed.output.substr(bailed.output.rfind("bail")).rfind("bail interrupted by SIGTERM after ", 0), 0u)
        << bailed.output;
}

} // namespace
