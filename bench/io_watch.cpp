// vx420-io watch on the simulated board with a lines file, while this program toggles a watched
// line in the file at a set rate for a second (as a script sharing the lines would): the events
// it reported against the toggles made, and the polling passes a second its summary gives.
#include "harness/pty_terminal.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Figures {
    long toggles = 0;
    long events = 0;
    double polls_per_s = 0;
};

Figures run_at(const std::string& lines, double rate)
{
    Figures f;
    const std::string events_path = lines + ".events";
    const std::string command = "'" + testing_support::build_path("vx420-io") + "' --sim --lines '" + lines +
                                "' --format jsonl watch A.0 --timeout 1.5s > '" + events_path + "' &";
    {
        const int fd = ::open(lines.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const unsigned char high[3] = {0xFF, 0xFF, 0xFF};
        if (fd < 0 || ::write(fd, high, 3) != 3) std::abort();
        ::close(fd);
    }
    if (std::system(command.c_str()) != 0) std::abort();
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
    std::this_thread::sleep_for(std::chrono::milliseconds(700)); // the watch's timeout ends it
    std::FILE* in = std::fopen(events_path.c_str(), "r");
    char line[512];
    while (in && std::fgets(line, sizeof line, in)) {
        const auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded()) continue;
        if (j.contains("line")) ++f.events;
        if (j.contains("summary")) f.polls_per_s = j["summary"]["polls_per_s"].get<double>();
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
    for (double rate : rates) {
        const Figures f = run_at(lines, rate);
        std::printf("toggles at %.0f/s: %ld made, %ld events (%.1f %%), watch polled %.0f passes/s\n", rate, f.toggles,
                    f.events, f.toggles ? 100.0 * static_cast<double>(f.events) / static_cast<double>(f.toggles) : 0.0,
                    f.polls_per_s);
    }
    std::remove(lines.c_str());
    ::rmdir(dir);
    return 0;
}
