// The register trace: a port bus in front of the board that writes every access it passes on
// as one JSON line, folding runs of identical accesses so a polling screen costs few lines.
#pragma once

#include "platform/host/log_file.h"
#include "platform/platform.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace platform::host {

// A bus behind the trace that may refuse an access (real ports outside the board's block, or a
// block a driver claims): the trace marks such an access, so a report never reads as if it
// reached the port.
class AccessRefusals {
public:
    virtual ~AccessRefusals() = default;
    // Whether the access just made was refused; asked right after each access.
    virtual bool last_access_refused() const = 0;
};

// Attach it to the bus where the board would be: it passes every access on to the board and
// records it, at microseconds of the machine's clock (the zero the speaker log shares). Lines:
// {"t_us":N,"dir":"in","port":N,"value":N}, and "refused":true after value for an access the
// bus behind refused (it read 0xFF or was dropped). An access equal to the previous access of its port
// (direction, value and refusal) only adds to that port's pending run; any other access first writes out
// the pending runs of all ports, in the order they began, then itself. A line has "count"
// (accesses folded) and "last_us" exactly when it stands for more than one access, so a run of
// one cut off by the periodic flush is a plain line. Thread-safe: flush may come from any thread
// while the main flow traces.
class PortTrace final : public PortBus {
public:
    // Opens (truncates) path for writing; null with *err set ("cannot write trace file ...").
    // refusals: asked after each access, null when board refuses nothing.
    static std::unique_ptr<PortTrace> open(const std::string& path, PortBus* board, Clock& clock,
                                           const AccessRefusals* refusals, std::string* err);

    // Writes to out, which it closes at the end when owns_file. board may be null (nothing
    // answers: reads 0xFF). The clock is the machine's; it must outlive the trace.
    PortTrace(PortBus* board, std::FILE* out, bool owns_file, Clock& clock);
    ~PortTrace() override; // close()
    PortTrace(const PortTrace&) = delete;
    PortTrace& operator=(const PortTrace&) = delete;

    std::uint8_t in(std::uint16_t port) override;
    void out(std::uint16_t port, std::uint8_t value) override;

    // Writes out the pending runs and flushes the file; every way out of the program calls it.
    void flush();
    // Writes out pending runs every second from a thread of its own, until close().
    void start_periodic_flush();
    // Stops the periodic flush, writes any held lines, flushes and closes the file; later
    // accesses pass untraced.
    void close();
    // From now on the lines wait in memory instead of going to the file, until keep_held()
    // writes them there or drop_held() forgets them; holding goes on after either. A burn-in so
    // keeps the accesses of its failed runs and of the last one only.
    void hold();
    void keep_held();
    void drop_held();
    // After a failed write: "trace file 'PATH' is incomplete: <reason> (N of M lines reached
    // it)"; when PATH no longer names the file written (moved or removed): "trace file 'PATH' was
    // moved or removed while it was written: its M lines are lost there"; empty while every line
    // has reached the file at PATH. Call it after flush() or close().
    std::string problem();

private:
    struct PortState {
        bool seen = false;
        bool out = false;
        bool refused = false;
        std::uint8_t value = 0;
        std::uint64_t count = 0; // accesses in the pending run
        std::int64_t first_us = 0;
        std::int64_t last_us = 0;
    };

    void record(bool out, std::uint16_t port, std::uint8_t value, bool refused);
    void write_pending();
    void write_held(); // the held lines to the file, with mutex_ held
    void write_line(std::int64_t t_us, bool out, std::uint16_t port, std::uint8_t value, bool refused,
                    std::uint64_t count, std::int64_t last_us);
    std::int64_t now_us();

    PortBus* board_;
    std::FILE* file_;
    bool owns_file_;
    Clock& clock_;
    const AccessRefusals* refusals_ = nullptr;
    std::unique_ptr<LogFile> log_; // the checked writes to file_
    std::string path_;             // where open() put the file: it must still be there at the end

    std::mutex mutex_;
    std::unordered_map<std::uint16_t, PortState> ports_;
    std::vector<std::uint16_t> pending_; // ports with a pending run, in the order the runs began
    bool holding_ = false;
    std::string held_; // whole lines, while holding

    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread flusher_;
};

} // namespace platform::host
