// Reads the register trace the programs write (one JSON object a line, runs of identical
// accesses folded) as a stream of accesses, trusting nothing in the file: every line is
// bounded, every number range-checked, and a bad line is named and skipped.
#pragma once

#include <cstdint>
#include <cstdio>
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

// One line's text (no newline) to an access; false with *err set when it is none.
bool parse_trace_line(std::string_view text, Access& access, std::string* err);

// Reads from a file it does not own, in blocks; memory stays at one block and one line.
class TraceReader {
public:
    explicit TraceReader(std::FILE* in);

    // The next good access; false at the end of the file (or after a read error).
    bool next(Access& access);

    std::uint64_t lines() const { return line_; }
    std::uint64_t bad_lines() const { return bad_; }
    // The first few bad lines, "line N: why", for the user; the rest only counted.
    const std::vector<std::string>& problems() const { return problems_; }
    bool read_failed() const { return read_failed_; }

    static constexpr std::size_t kept_problems = 10;

private:
    bool fill();
    void bad(const std::string& why);

    std::FILE* in_;
    std::vector<char> block_;
    std::size_t begin_ = 0, end_ = 0;
    std::string line_text_;
    std::uint64_t line_ = 0, bad_ = 0;
    std::vector<std::string> problems_;
    bool eof_ = false, read_failed_ = false;
};

} // namespace trace
