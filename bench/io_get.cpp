// vx420-io get A on the simulated board: wall time from start to exit, median of N runs, with
// /bin/true started the same way in the same run as the floor any command has.
#include "harness/pty_terminal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

double run_ms(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1 /* O_WRONLY */, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
    int status = 0;
    waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const std::vector<std::string> get{testing_support::build_path("vx420-io"), "--sim", "get", "A"};
    const std::vector<std::string> nothing{"/bin/true"};
    std::vector<double> io, floor;
    for (int i = 0; i < n; ++i) {
        io.push_back(run_ms(get));
        floor.push_back(run_ms(nothing));
    }
    const double m = median(io), t = median(floor);
    std::printf(
        "vx420-io --sim get A: median %.2f ms over %d runs (goal: under 10 ms); /bin/true %.2f ms; %.1f times\n", m, n,
        t, m / t);
    return 0;
}
