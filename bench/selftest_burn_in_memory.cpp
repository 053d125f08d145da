// vx420-selftest's memory over a long burn-in: the built executable runs --until-fail on the
// simulated board (counters and loopback, or the loopback alone with "loopback" as the third
// argument; a JSON line per run) for the given minutes, and its resident set is sampled 10 s in
// and then at each interval, with the runs reported so far. A burn-in that ends early (a run
// failed) says so.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

long rss_kb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const int every_s = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
    const std::string program = std::string(VX420_BUILD_DIR) + "/vx420-selftest";
    const std::string duration = std::to_string(minutes) + "m";
    const bool loopback_only = argc > 3 && std::string(argv[3]) == "loopback";
    int fds[2];
    if (::pipe(fds) != 0) return 1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execl(program.c_str(), program.c_str(), "--sim", "--loopback", "--plug", "loopback", "--tests",
                loopback_only ? "loopback" : "counters,loopback", "--until-fail", "--duration", duration.c_str(),
                "--format", "jsonl", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    auto next = start + std::chrono::seconds(10); // the first sample once the runs are going
    std::vector<long> samples;
    unsigned long long lines = 0;
    char buffer[65536];
    for (bool open = true; open;) {
        const auto now = clock::now();
        if (now >= next) {
            const long rss = rss_kb(pid);
            if (rss > 0) {
                samples.push_back(rss);
                std::printf("%6.1f min: RSS %ld kB, %llu runs reported\n",
                            std::chrono::duration<double>(now - start).count() / 60.0, rss, lines > 0 ? lines - 1 : 0);
                std::fflush(stdout);
            }
            next += std::chrono::seconds(every_s);
        }
        pollfd p{fds[0], POLLIN, 0};
        const auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - clock::now()).count();
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(wait_ms, 0))) <= 0) continue;
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) open = false;
        for (ssize_t i = 0; i < n; ++i) lines += buffer[i] == '\n';
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double ran_min = std::chrono::duration<double>(clock::now() - start).count() / 60.0;
    if (samples.empty()) {
        std::printf("the burn-in ended after %.1f min (exit status %d) before the first sample\n", ran_min,
                    WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return 1;
    }
    const long first = samples.front();
    const long high = *std::max_element(samples.begin(), samples.end());
    std::printf("over %.1f of %d min (%zu samples, %llu runs, exit status %d): first %ld kB, last %ld kB, highest "
                "%ld kB; growth from the first %+ld kB\n",
                ran_min, minutes, samples.size(), lines >= 2 ? lines - 2 : 0,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1, first, samples.back(), high, high - first);
    return 0;
}
