// Reads the register trace the programs write (one JSON object a line, runs of identical
// accesses folded) as a stream of accesses, trusting nothing in the file: every line is
// bounded, every number range-checked, time must not go back, a run must fit its time span,
// and a bad line is named and skipped.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace trace {

// One trace line: a single access, or a run of `count` identical accesses from t_us to last_us.
struct Access {
    std::int64_t t_us = 0;
    std::int64_t last_us = 0; // t_us for a single access
    std::uint64_t count = 1;
    bool out = false;
    std::uint16_t port = 0;
    std::uint8_t value = 0;
    bool refused = false;   // the real-port guard kept it from the board
    std::uint64_t line = 0; // where it stands in the trace, from 1
};

// What a line may hold. A longer line is no trace line; the largest time is some 285 years
// of microseconds; a run longer than a billion accesses cannot come from a second between flushes.
inline constexpr std::size_t max_line_bytes = 4096;
inline constexpr std::int64_t max_time_us = std::int64_t{1} << 53;
inline constexpr std::uint64_t max_run_count = 1'000'000'000;

// The most accesses a run may hold in each microsecond of its span (last_us - t_us + 1, the
// times being whole microseconds). An ISA I/O cycle takes about a microsecond, so a real board
// gives at most a few an microsecond; the simulated board answers in-process, yet every traced
// access reads the clock, which takes tens of nanoseconds. One access a nanosecond is beyond
// every recording, so a run that claims more is made up.
inline constexpr std::uint64_t max_accesses_per_us = 1000;

// One line's text (no newline) to an access; false with *err set when it is none. The
// recorder's own fixed shape is read directly, anything else by a general JSON parse.
bool parse_trace_line(std::string_view text, Access& access, std::string* err);

// Reads from a file it does not own, in blocks; memory stays at one block and one line.
class TraceReader {
public:
    explicit TraceReader(std::FILE* in);

    // strict: the first bad line ends the reading (next() is false from then on).
    void set_strict(bool strict) { strict_ = strict; }
    // Called with each of the first kept_problems problems ("line N: why") as it is found,
    // so that a user sees it at once, not when the trace ends.
    void on_problem(std::function<void(const std::string&)> tell) { tell_ = std::move(tell); }

    // The next good access; false at the end of the file (or after a read error, or in strict
    // mode after a bad line).
    bool next(Access& access);

    std::uint64_t lines() const { return line_; }
    std::uint64_t bad_lines() const { return bad_; }
    // The first few bad lines, "line N: why", for the user; the rest only counted.
    const std::vector<std::string>& problems() const { return problems_; }
    bool read_failed() const { return read_failed_; }
    int read_errno() const { return read_errno_; }
    bool stopped() const { return stopped_; } // strict mode met a bad line
    // The first line whose time went back before an earlier line's (0: none yet).
    std::uint64_t first_backward_line() const { return backward_line_; }

    static constexpr std::size_t kept_problems = 10;

private:
    bool fill();
    void bad(const std::string& why);
    bool check_line(const Access& a, std::string* why);

    std::FILE* in_;
    std::vector<char> block_;
    std::size_t begin_ = 0, end_ = 0;
    std::string line_text_;
    std::uint64_t line_ = 0, bad_ = 0;
    std::vector<std::string> problems_;
    std::function<void(const std::string&)> tell_;
    bool eof_ = false, read_failed_ = false, strict_ = false, stopped_ = false;
    int read_errno_ = 0;
    std::int64_t latest_us_ = -1; // the latest time of a good line
    std::uint64_t latest_line_ = 0, backward_line_ = 0;
};

} // namespace trace
