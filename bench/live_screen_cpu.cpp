// The CPU the program takes while a screen waits for what it shows: vx420dg-sim in a
// pseudo-terminal on the digital I/O screen with its lines still, and from the start of the timer
// test over the same time (its checks, its three "Testing" phases, then the wait for a key). The
// share of one core is the run time of all the process's threads (/proc/PID/task/*/schedstat)
// over the measured stretch. On the digital I/O screen also how long a change of port A's lines
// (written into the lines file at a random moment) takes to reach the terminal. Each executable
// named is measured in turn, run after run, so a build from before can be compared in the same
// session.
#include "harness/pty_terminal.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;
using testing_support::PtyTerminal;

// Nanoseconds on a CPU of every thread of the process so far.
std::int64_t cpu_ns(pid_t pid)
{
    std::int64_t total = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream stat(task.path() / "schedstat");
        std::int64_t ns = 0;
        if (stat >> ns) total += ns;
    }
    return total;
}

// The share of a core the process takes over the stretch from now.
double share_over(pid_t pid, std::chrono::seconds stretch)
{
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t before = cpu_ns(pid);
    std::this_thread::sleep_for(stretch);
    const std::int64_t used = cpu_ns(pid) - before;
    const double wall = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    return 100.0 * static_cast<double>(used) / wall;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Figures {
    std::vector<double> digital_io, timer_test;
    std::vector<double> change_ms; // line change to screen, every change of every run
};

// Port A's lines set in the lines file, as another program sets them.
bool set_lines(const std::string& path, std::uint8_t a)
{
    const std::uint8_t bytes[3] = {a, 0xFF, 0xFF};
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    if (!f) return false;
    const bool ok = std::fwrite(bytes, 1, 3, f) == 3;
    return std::fclose(f) == 0 && ok;
}

std::string binary(std::uint8_t v)
{
    std::string s;
    for (int bit = 7; bit >= 0; --bit) s.push_back(v >> bit & 1 ? '1' : '0');
    return s;
}

// One start of the program: the digital I/O screen, then the timer test.
bool measure(const std::string& exe, std::chrono::seconds stretch, Figures& f)
{
    char folder[] = "/tmp/vx420-bench-XXXXXX";
    if (!::mkdtemp(folder)) return false;
    const std::string lines = std::string(folder) + "/p2.bin";
    std::ofstream(lines, std::ios::binary).close();
    if (!set_lines(lines, 0x00)) return false;
    struct Cleanup {
        std::string folder;
        ~Cleanup() { fs::remove_all(folder); }
    } cleanup{folder};

    PtyTerminal t;
    std::string error;
    if (!t.start(testing_support::Launch{.argv = {exe, "--lines", lines}}, &error)) {
        std::fprintf(stderr, "cannot start %s: %s\n", exe.c_str(), error.c_str());
        return false;
    }
    if (!t.wait_for_text(9, 7, "512", 20s)) {
        std::fprintf(stderr, "no address dialog:\n%s\n", t.dump().c_str());
        return false;
    }
    t.send_key(VTERM_KEY_DOWN);
    t.send_key(VTERM_KEY_DOWN);
    t.send_key(VTERM_KEY_ENTER);
    if (!t.wait_for([&] { return t.text(4, 6, 12) == " Description"; }, 5s)) return false;
    t.send_char('O');
    if (!t.wait_for_text(14, 9, " Port A      IN", 5s)) return false;
    t.send_char('G');
    if (!t.wait_for_text(48, 3, "Port A:", 5s)) return false;
    std::this_thread::sleep_for(1s); // the first frames are out
    f.digital_io.push_back(share_over(t.pid(), stretch));

    std::srand(static_cast<unsigned>(t.pid()));
    for (int change = 1; change <= 20; ++change) {
        std::this_thread::sleep_for(std::chrono::microseconds(20'000 + std::rand() % 30'000));
        const std::uint8_t value = static_cast<std::uint8_t>(change * 37);
        const auto written = testing_support::Clock::now();
        if (!set_lines(lines, value)) return false;
        testing_support::Clock::time_point shown{};
        if (!t.wait_for(
                [&] {
                    if (t.text(56, 5, 8) != binary(value)) return false;
                    shown = t.last_output_time();
                    return true;
                },
                5s)) {
            std::fprintf(stderr, "port A never showed %d:\n%s\n", value, t.dump().c_str());
            return false;
        }
        f.change_ms.push_back(std::chrono::duration<double, std::milli>(shown - written).count());
    }

    t.send_key(VTERM_KEY_ESCAPE);
    if (!t.wait_quiet(100ms, 5s)) return false;
    t.send_key(VTERM_KEY_ESCAPE); // the PPI menu closes; the main menu is back
    if (!t.wait_for([&] { return t.text(4, 6, 12) == " Description"; }, 5s)) return false;
    t.send_char('T');
    f.timer_test.push_back(share_over(t.pid(), stretch));
    if (t.text(58, 13, 2) != "OK") std::fprintf(stderr, "%s: the timer test did not end with OK\n", exe.c_str());
    t.kill(SIGTERM);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<std::string> exes;
    for (int i = 2; i < argc; ++i) exes.emplace_back(argv[i]);
    if (exes.empty()) exes.push_back(testing_support::build_path("vx420dg-sim"));
    const auto stretch = 10s;

    std::vector<Figures> figures(exes.size());
    for (int run = 0; run < runs; ++run)
        for (std::size_t i = 0; i < exes.size(); ++i) {
            if (!measure(exes[i], stretch, figures[i])) return 1;
            std::printf("run %d %s: digital I/O %.2f %%, timer test %.2f %% of a core\n", run + 1, exes[i].c_str(),
                        figures[i].digital_io.back(), figures[i].timer_test.back());
        }
    for (std::size_t i = 0; i < exes.size(); ++i) {
        const auto& ms = figures[i].change_ms;
        std::printf("%s, medians of %d runs of 10 s: digital I/O %.2f %% of a core, timer test %.2f %%; a line's "
                    "change on screen after %.1f ms (median of %zu, max %.1f ms)\n",
                    exes[i].c_str(), runs, median(figures[i].digital_io), median(figures[i].timer_test), median(ms),
                    ms.size(), *std::max_element(ms.begin(), ms.end()));
    }
    return 0;
}
