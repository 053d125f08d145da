// The lines file on P2: three bytes (ports A, B, C) shared with other programs, followed by its
// path, so a file replaced or deleted while the board runs is seen within a fraction of a second.
#pragma once

#include "platform/platform.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace platform::vx420 {

// Whether path can serve as the lines file: an existing regular file that opens for reading and
// writing, or a missing one in a folder where it can be created. False with *err set to
// "<path>: <reason>" otherwise; nothing is created or changed.
bool check_lines_path(const std::string& path, std::string* err);
// The same for a program that only reads the lines: an existing file need only open for reading.
enum class LinesUse : std::uint8_t { read_write, read_only };
bool check_lines_path(const std::string& path, LinesUse use, std::string* err);

// Read with pread on every input read, written with pwrite when an output changes (never
// mapped: a file truncated under a mapping would raise SIGBUS). The path is looked at again
// (stat) at most every check_period of the clock on reads, and before every write; a missing
// file reads high and the next write creates it.
class LinesFile {
public:
    static constexpr std::chrono::milliseconds check_period{200};

    LinesFile(std::string path, Clock& clock); // the machine's clock; it must outlive the file
    ~LinesFile();
    LinesFile(const LinesFile&) = delete;
    LinesFile& operator=(const LinesFile&) = delete;

    // The levels of port's 8 lines as the file has them; 0xFF for a missing file or byte.
    std::uint8_t read(int port);
    // All three ports' levels with one read of the file.
    std::array<std::uint8_t, 3> read_all();
    // The lines in mask of port get value's levels, the others keep the file's. Where the file is
    // short or missing, the other ports' bytes are written too, from what was last driven on
    // them (mask and value of their last write), high where nothing is driven.
    void write(int port, std::uint8_t mask, std::uint8_t value);

private:
    void follow(bool at_once);
    void open_file(bool create);
    void close_file();

    std::string path_;
    Clock& clock_;
    bool checked_ = false;
    std::chrono::nanoseconds last_check_{};
    int fd_ = -1;
    bool writable_ = false;
    std::array<std::uint8_t, 3> driven_mask_{};  // per port: the lines its last write drove
    std::array<std::uint8_t, 3> driven_value_{}; // and their levels
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

} // namespace platform::vx420
