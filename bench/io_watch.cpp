// vx420-io watch on the simulated board with a lines file, while this program toggles a watched
// line in the file at a set rate for a second (as a script sharing the lines would): the events
// it reported against the toggles made, the polling passes a second and the longest gap its
// summary gives, whether it warned of lost changes, and the CPU share the watch took, polling
// as fast as it can and with --interval 1ms.
#include "harness/pty_terminal.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Figures {
    long toggles = 0;
    long events = 0;
    double polls_per_s = 0;
    double longest_gap_ms = 0;
    bool warned = false;
    double cpu_share = 0; // the watch's CPU time over its run time
};

Figures run_at(const std::string& lines, double rate, const char* interval)
{
    Figures f;
    const std::string events_path = lines + ".events";
    const std::string program = testing_support::build_path("vx420-io");
    std::vector<std::string> args{program, "--sim", "--lines", lines,       "--format",
                                  "jsonl", "watch", "A.0",     "--timeout", "1.5s"};
    if (interval) args.insert(args.end(), {"--interval", interval});
    {
        const int fd = ::open(lines.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const unsigned char high[3] = {0xFF, 0xFF, 0xFF};
        if (fd < 0 || ::write(fd, high, 3) != 3) std::abort();
        ::close(fd);
    }
    const auto launched = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(events_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || ::dup2(out, 1) < 0) ::_exit(127);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid < 0) std::abort();
    // Waits for the start line: from then on every change can be seen.
    for (int i = 0; i < 1000; ++i) {
        std::FILE* in = std::fopen(events_path.c_str(), "r");
        char line[256] = {};
        const bool started = in && std::fgets(line, sizeof line, in);
        if (in) std::fclose(in);
        if (started) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const int fd = ::open(lines.c_str(), O_WRONLY);
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto period = std::chrono::duration<double>(1.0 / rate);
    while (Clock::now() - start < std::chrono::seconds(1)) {
        const auto due =
            start + std::chrono::duration_cast<Clock::duration>(period * static_cast<double>(f.toggles + 1));
        while (Clock::now() < due) {}
        const unsigned char level = (f.toggles % 2 == 0) ? 0xFE : 0xFF;
        if (::pwrite(fd, &level, 1, 0) != 1) std::abort();
        ++f.toggles;
    }
    ::close(fd);
    // The watch's timeout ends it; its CPU time against the time it lived.
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) std::abort();
    const double lived = std::chrono::duration<double>(std::chrono::steady_clock::now() - launched).count();
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
    };
    f.cpu_share = (seconds(usage.ru_utime) + seconds(usage.ru_stime)) / lived;
    std::FILE* in = std::fopen(events_path.c_str(), "r");
    char line[512];
    while (in && std::fgets(line, sizeof line, in)) {
        const auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded()) continue;
        if (j.contains("line")) ++f.events;
        if (j.contains("summary")) {
            f.polls_per_s = j["summary"]["polls_per_s"].get<double>();
            f.longest_gap_ms = j["summary"]["longest_gap_us"].get<double>() / 1000.0;
            f.warned = j["summary"].contains("warning");
        }
    }
    if (in) std::fclose(in);
    std::remove(events_path.c_str());
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    char dir[] = "/tmp/vx420-io-bench-XXXXXX";
    if (!::mkdtemp(dir)) return 1;
    const std::string lines = std::string(dir) + "/lines";
    std::vector<double> rates{1'000, 10'000, 100'000};
    if (argc > 1) rates = {std::atof(argv[1])};
    for (const char* interval : {static_cast<const char*>(nullptr), "1ms"})
        for (double rate : rates) {
            const Figures f = run_at(lines, rate, interval);
            std::printf(
                "%-13s toggles at %.0f/s: %ld made, %ld events (%.1f %%), %.0f passes/s, longest gap %.3f ms%s, "
                "CPU %.0f %%\n",
                interval ? "--interval 1ms" : "as fast", rate, f.toggles, f.events,
                f.toggles ? 100.0 * static_cast<double>(f.events) / static_cast<double>(f.toggles) : 0.0, f.polls_per_s,
                f.longest_gap_ms, f.warned ? " (warned)" : "", 100.0 * f.cpu_share);
        }
    std::remove(lines.c_str());
    ::rmdir(dir);
    return 0;
}
