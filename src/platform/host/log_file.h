// A file of whole text lines written as the program runs (the register trace, the tone log):
// every write is checked, and what did not reach the file can be told at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::host {

// Not thread-safe: its owner serialises the calls. Lines are kept in a buffer of up to
// buffer_limit bytes and written with write(2); a failed write ends the file: later lines are
// dropped and counted.
class LogFile {
public:
    // Writes to fd, which it closes at the end when owns_fd.
    LogFile(int fd, bool owns_fd, std::string name, std::size_t buffer_limit = 64 * 1024);
    ~LogFile(); // flush(), then the fd is closed when owned
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Opens path (created or truncated) for writing; -1 with *err set to the reason.
    static int open_for_writing(const std::string& path, std::string* err);

    // line ends in a newline.
    void add(std::string_view line);
    // Writes out the buffer; false when the file has failed, now or before.
    bool flush();

    // Whether path still names the file written (the same device and inode); from a call that
    // finds it does not (the file was moved or removed) until one that finds it does, problem()
    // says so: the lines are not where the user will look for them.
    void check_still_named(const std::string& path);

    bool failed() const { return error_ != 0; }
    std::uint64_t lines_reached() const { return reached_; }
    std::uint64_t lines_lost() const { return added_ - reached_; }
    // After a failure: "<name> is incomplete: <reason> (N of M lines reached it)"; for a file
    // moved away: "<name> was moved or removed while it was written: its M lines are lost there";
    // else empty.
    std::string problem() const;

private:
    void write_out();

    int fd_;
    bool owns_fd_;
    std::string name_;
    std::size_t limit_;
    std::string buffer_;
    std::uint64_t added_ = 0;
    std::uint64_t reached_ = 0;
    int error_ = 0;
    bool unnamed_ = false; // check_still_named found path naming another file, or none
};

} // namespace platform::host
