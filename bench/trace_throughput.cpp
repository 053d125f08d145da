// vx420-trace on a generated trace of N lines (default 1,000,000): lines per second and the
// peak memory of decode (text and JSON lines), vcd, replay and summary, each the median of 5
// runs of the built executable, and the same at a tenth of the lines to show the memory stays
// flat. A second argument names another vx420-trace (an older build, say) measured in the same
// run, interleaved, for a ratio; a command it does not know is shown as such.
#include "harness/pty_terminal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A mix the programs write: a counter loaded and read, the 8255 set, ports written and read,
// and runs of a polled input, at 768, a few microseconds apart.
void generate(const std::string& path, long lines)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    long t = 1000;
    for (long n = 0; n < lines;) {
        const int k = static_cast<int>(n % 12);
        switch (k) {
        case 0: std::fprintf(f, "{\"t_us\":%ld,\"dir\":\"out\",\"port\":779,\"value\":52}\n", t); break;
        case 1: std::fprintf(f, "{\"t_us\":%ld,\"dir\":\"out\",\"port\":776,\"value\":96}\n", t); break;
        case 2: std::fprintf(f, "{\"t_us\":%ld,\"dir\":\"out\",\"port\":776,\"value\":234}\n", t); break;
        case 3: std::fprintf(f, "{\"t_us\":%ld,\"dir\":\"out\",\"port\":779,\"value\":0}\n", t); break;
        case 4: std::fprintf(f, "{\"t_us\":%ld,\"dir\":\"in\",\"port\":776,\"value\":%ld}\n", t, n % 256); break;
        case 5: std::fprintf(f, "{\"t_us\":%ld,\"dir\":\"in\",\"port\":776,\"value\":54}\n", t); break;
        case 6: std::fprintf(f, "{\"t_us\":%ld,\"dir\":\"out\",\"port\":771,\"value\":139}\n", t); break;
        case 7:
            std::fprintf(f, "{\"t_us\":%ld,\"dir\":\"out\",\"port\":768,\"value\":%ld}\n", t, (n / 12) % 256);
            break;
        case 8: std::fprintf(f, "{\"t_us\":%ld,\"dir\":\"in\",\"port\":769,\"value\":%ld}\n", t, (n / 12) % 256); break;
        case 9: std::fprintf(f, "{\"t_us\":%ld,\"dir\":\"in\",\"port\":770,\"value\":255}\n", t); break;
        case 10:
            std::fprintf(f, "{\"t_us\":%ld,\"dir\":\"in\",\"port\":769,\"value\":%ld,\"count\":20,\"last_us\":%ld}\n",
                         t, (n / 12) % 256, t + 19);
            t += 19;
            break;
        case 11:
            std::fprintf(f, "{\"t_us\":%ld,\"dir\":\"in\",\"port\":770,\"value\":255,\"count\":20,\"last_us\":%ld}\n",
                         t, t + 1);
            break;
        }
        t += 3;
        ++n;
    }
    std::fclose(f);
}

struct Run {
    double seconds;
    long peak_kib;
    bool ok;
};

// The tool with args, its output to /dev/null; wall time and the child's peak resident memory.
Run run_tool(const std::string& tool, const std::vector<std::string>& args)
{
    std::vector<const char*> argv{tool.c_str()};
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    std::fflush(stdout); // the child must not write out what the parent has buffered
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) ::_exit(127);
        ::execv(tool.c_str(), const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // 0 done, 1 a replay that differs; a command the tool does not know is 2.
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) <= 1;
    return {seconds, usage.ru_maxrss, ok};
}

struct Figures {
    std::vector<double> rates;
    long peak = 0;
    bool ok = true;
};

void print(const char* who, const char* what, Figures& f, int repeats)
{
    if (!f.ok) {
        std::printf("  %-8s %-14s (not a command of this tool)\n", who, what);
        return;
    }
    std::sort(f.rates.begin(), f.rates.end());
    std::printf("  %-8s %-14s %9.0f lines/s (median of %d; %.0f-%.0f)  peak RSS %ld KiB\n", who, what,
                f.rates[f.rates.size() / 2], repeats, f.rates.front(), f.rates.back(), f.peak);
}

// The tool and the peer (if any) in turn, so that both see the same moments of the machine.
void measure(const char* what, const std::vector<std::string>& args, long lines, int repeats, const std::string& peer)
{
    const std::string tool = testing_support::build_path("vx420-trace");
    Figures mine, theirs;
    for (int i = 0; i < repeats; ++i) {
        for (int who = 0; who < (peer.empty() ? 1 : 2); ++who) {
            Figures& f = who == 0 ? mine : theirs;
            const Run r = run_tool(who == 0 ? tool : peer, args);
            f.ok = f.ok && r.ok;
            f.rates.push_back(static_cast<double>(lines) / r.seconds);
            f.peak = std::max(f.peak, r.peak_kib);
        }
    }
    print("this", what, mine, repeats);
    if (!peer.empty()) {
        print("peer", what, theirs, repeats);
        if (mine.ok && theirs.ok)
            std::printf("  %-8s %-14s %.2f times the peer's lines/s\n", "", what,
                        mine.rates[mine.rates.size() / 2] / theirs.rates[theirs.rates.size() / 2]);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const long lines = argc > 1 ? std::max(1000L, std::atol(argv[1])) : 1'000'000;
    const std::string peer = argc > 2 ? argv[2] : "";
    constexpr int repeats = 5;
    char dir[] = "/tmp/vx420-bench-trace-XXXXXX";
    if (!::mkdtemp(dir)) return 1;
    for (const long n : {lines / 10, lines}) {
        const std::string trace = std::string(dir) + "/trace.jsonl", vcd = std::string(dir) + "/trace.vcd";
        generate(trace, n);
        std::printf("%ld lines:\n", n);
        measure("decode", {"decode", trace}, n, repeats, peer);
        measure("decode jsonl", {"decode", trace, "--format", "jsonl"}, n, repeats, peer);
        measure("vcd", {"vcd", trace, "-o", vcd}, n, repeats, peer);
        measure("replay", {"replay", trace}, n, repeats, peer);
        measure("summary", {"summary", trace}, n, repeats, peer);
        std::remove(trace.c_str());
        std::remove(vcd.c_str());
    }
    ::rmdir(dir);
}
