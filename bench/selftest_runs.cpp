// Separate vx420-selftest --sim runs, each its own process as a production line starts it, idle
// or beside busy loops that oversubscribe the machine: the exit statuses, the counters each
// failed run named, the windows that had to be measured again, and the wall time of a run
// against /bin/true started in the same way, interleaved.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Outcome {
    int status = -1;
    std::string out;
    double ms = 0;
};

// Runs argv with stdout into a pipe; stderr goes to /dev/null.
Outcome run(const std::vector<std::string>& argv)
{
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {};
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipe_fds[1], 1);
        if (!std::freopen("/dev/null", "w", stderr)) ::_exit(127);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    Outcome o;
    char buffer[65536];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        o.out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    o.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return o;
}

double median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

// bench_selftest_runs RUNS LOAD [selftest options...]: LOAD busy loops beside the runs (0: idle)
int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int load = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;
    std::vector<std::string> args{"build/vx420-selftest", "--sim", "--format", "json"};
    for (int i = 3; i < argc; ++i) args.emplace_back(argv[i]);

    std::vector<pid_t> loops;
    for (int i = 0; i < load; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::alarm(3600); // never outlives a forgotten benchmark
            volatile unsigned long n = 0;
            for (;;) n = n + 1;
        }
        loops.push_back(pid);
    }

    std::map<int, int> statuses;
    std::map<std::string, int> named; // the counters a failed run named, as one text
    int rerun_runs = 0, max_attempts = 0, unreadable = 0, without_realtime = 0;
    std::vector<double> selftest_ms, true_ms, window_us;
    for (int r = 0; r < runs; ++r) {
        const Outcome o = run(args);
        ++statuses[o.status];
        selftest_ms.push_back(o.ms);
        true_ms.push_back(run({"/bin/true"}).ms);
        const auto doc = nlohmann::json::parse(o.out, nullptr, false);
        if (doc.is_discarded() || !doc.contains("runs")) {
            ++unreadable;
            continue;
        }
        std::string names;
        for (const auto& f : doc["runs"][0]["faults"])
            names += (names.empty() ? "" : ", ") + f["signal"].get<std::string>();
        if (!names.empty()) ++named[names];
        bool rerun = false;
        for (const auto& t : doc["runs"][0]["tests"]) {
            if (t["name"] != "counters") continue;
            for (const auto& c : t["counters"])
                for (const auto& check : c["checks"]) {
                    const int attempts = check["attempts"].get<int>();
                    rerun = rerun || attempts > 1;
                    max_attempts = std::max(max_attempts, attempts);
                    // [shortest, longest] since schema 3, one number before
                    const auto& w = check["window_us"];
                    window_us.push_back((w.is_array() ? w[1] : w).get<double>() - check["length_us"].get<double>());
                }
        }
        rerun_runs += rerun;
        without_realtime += doc.contains("note");
    }
    for (const pid_t pid : loops) ::kill(pid, SIGKILL);
    for (const pid_t pid : loops) ::waitpid(pid, nullptr, 0);

    std::string shown;
    for (const std::string& a : args) shown += " " + a;
    std::printf("%d runs of%s beside %d busy loops (%ld cores)\n", runs, shown.c_str(), load,
                ::sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("exit statuses:");
    for (const auto& [status, n] : statuses) std::printf(" %d: %d", status, n);
    std::printf("%s\n", unreadable ? (" (" + std::to_string(unreadable) + " reports unreadable)").c_str() : "");
    for (const auto& [names, n] : named) std::printf("named %s: %d runs\n", names.c_str(), n);
    std::printf("runs with a window measured again: %d (most attempts of one check: %d); the longest the counter can "
                "have counted, over the window's length: median %.0f us; runs without real-time priority: %d\n",
                rerun_runs, max_attempts, median(window_us), without_realtime);
    std::printf("wall time: vx420-selftest median %.1f ms, /bin/true median %.1f ms (interleaved)\n",
                median(selftest_ms), median(true_ms));
    return 0;
}
