// Reads the timer test's counter checks back out of a register trace: for each check, how long
// the check delay really took and the count the counter was read at, so an end-to-end test can
// show what each row was judged by.
#pragma once

#include <cstdint>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct CounterCheck {
    int counter;           // 0 to 2
    std::uint16_t loaded;  // the count loaded into that counter before the delay
    std::int64_t delay_us; // from the read at the window's start to the latch at its end
    std::uint16_t count;   // the count read after the latch
};

struct TraceAccess {
    std::int64_t t_us, last_us;
    bool out;
    int port, value;
    long count;
};

inline std::vector<TraceAccess> read_trace(const std::string& path)
{
    std::vector<TraceAccess> accesses;
    std::ifstream in(path);
    const std::regex line(
        R"re(\{"t_us":(\d+),"dir":"(in|out)","port":(\d+),"value":(\d+)(?:,"count":(\d+),"last_us":(\d+))?\})re");
    std::string text;
    std::smatch m;
    while (std::getline(in, text))
        if (std::regex_match(text, m, line)) {
            TraceAccess a{std::stoll(m[1]), std::stoll(m[1]), m[2] == "out", std::stoi(m[3]), std::stoi(m[4]), 1};
            if (m[5].matched) a.count = std::stol(m[5]), a.last_us = std::stoll(m[6]);
            accesses.push_back(a);
        }
    return accesses;
}

// The checks of every timer test run in the trace, in order. base is the board's address.
inline std::vector<CounterCheck> counter_checks(const std::vector<TraceAccess>& trace, int base)
{
    std::vector<CounterCheck> checks;
    const int control = base + 11;
    std::uint16_t loaded[3] = {0, 0, 0};
    bool just_loaded[3] = {false, false, false};
    std::int64_t start_us[3] = {0, 0, 0};
    std::uint16_t start_count[3] = {0, 0, 0};
    int loading = -1, bytes = 0;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        const TraceAccess& a = trace[i];
        if (a.out && a.port == control && (a.value & 0x3F) == 0x34) {
            loading = a.value >> 6, bytes = 0; // load mode 2, low then high byte
        } else if (a.out && loading >= 0 && a.port == base + 8 + loading) {
            for (long k = 0; k < a.count && bytes < 2; ++k, ++bytes)
                loaded[loading] = static_cast<std::uint16_t>(bytes == 0 ? a.value : loaded[loading] | a.value << 8);
            if (bytes == 2) just_loaded[loading] = true, loading = -1;
        } else if (a.out && a.port == control && (a.value & 0x3F) == 0 && i > 0 && i + 2 < trace.size()) {
            const int counter = a.value >> 6;
            const TraceAccess &low = trace[i + 1], &high = trace[i + 2];
            const int port = base + 8 + counter;
            const bool read = !low.out && low.port == port && !high.out && high.port == port;
            std::uint16_t count = static_cast<std::uint16_t>(low.value | high.value << 8);
            // The first latch after a load reads the count at the window's start; the delay
            // runs from there to the latch at the window's end.
            if (std::exchange(just_loaded[counter], false)) {
                start_us[counter] = a.t_us, start_count[counter] = count;
                continue;
            }
            // A counter that did not move reads the same at both latches: the trace folds those
            // reads into the lines before the second latch.
            if (!read) count = start_count[counter];
            checks.push_back({counter, loaded[counter], a.t_us - start_us[counter], count});
        }
    }
    return checks;
}

} // namespace testing_support
