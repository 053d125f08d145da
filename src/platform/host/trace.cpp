// Writes the register trace: one JSON object a line, runs of identical accesses folded per port.
#include "platform/host/trace.h"

#include "platform/host/messages.h"

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace platform::host {

std::unique_ptr<PortTrace> PortTrace::open(const std::string& path, PortBus* board, Clock& clock,
                                           const AccessRefusals* refusals, std::string* err)
{
    std::string why;
    const int fd = LogFile::open_for_writing(path, &why);
    std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "w");
    if (!file) {
        if (fd >= 0) {
            why = std::strerror(errno);
            ::close(fd);
        }
        *err = "cannot write trace file '" + escaped_controls(path) + "': " + why;
        return nullptr;
    }
    auto trace = std::make_unique<PortTrace>(board, file, true, clock);
    trace->refusals_ = refusals;
    // The name goes into reports on standard output as well as messages: shown escaped there too.
    trace->log_ = std::make_unique<LogFile>(::fileno(file), false, "trace file '" + escaped_controls(path) + "'");
    trace->path_ = path;
    return trace;
}

PortTrace::PortTrace(PortBus* board, std::FILE* out, bool owns_file, Clock& clock)
        : board_(board), file_(out), owns_file_(owns_file), clock_(clock),
          log_(std::make_unique<LogFile>(::fileno(out), false, "trace file"))
{}

PortTrace::~PortTrace() { close(); }

std::int64_t PortTrace::now_us()
{
    const std::int64_t t = clock_.now_ns() / 1000;
    return t < 0 ? 0 : t;
}

std::uint8_t PortTrace::in(std::uint16_t port)
{
    const std::uint8_t value = board_ ? board_->in(port) : 0xFF;
    record(false, port, value, refusals_ && refusals_->last_access_refused());
    return value;
}

void PortTrace::out(std::uint16_t port, std::uint8_t value)
{
    if (board_) board_->out(port, value);
    record(true, port, value, refusals_ && refusals_->last_access_refused());
}

// A line carries "count" and "last_us" exactly when it stands for more than one access.
void PortTrace::write_line(std::int64_t t_us, bool out, std::uint16_t port, std::uint8_t value, bool refused,
                           std::uint64_t count, std::int64_t last_us)
{
    char line[176];
    int n = std::snprintf(line, sizeof line, "{\"t_us\":%" PRId64 ",\"dir\":\"%s\",\"port\":%u,\"value\":%u", t_us,
                          out ? "out" : "in", static_cast<unsigned>(port), static_cast<unsigned>(value));
    if (refused) n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), ",\"refused\":true");
    if (count > 1)
        n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n),
                           ",\"count\":%" PRIu64 ",\"last_us\":%" PRId64, count, last_us);
    n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "}\n");
    if (holding_) held_.append(line, static_cast<std::size_t>(n));
    else log_->add(std::string_view(line, static_cast<std::size_t>(n)));
}

void PortTrace::write_pending()
{
    for (std::uint16_t port : pending_) {
        PortState& s = ports_[port];
        write_line(s.first_us, s.out, port, s.value, s.refused, s.count, s.last_us);
        s.count = 0;
    }
    pending_.clear();
}

void PortTrace::record(bool out, std::uint16_t port, std::uint8_t value, bool refused)
{
    std::lock_guard lock(mutex_);
    if (!file_) return;
    const std::int64_t t = now_us();
    PortState& s = ports_[port];
    if (s.seen && s.out == out && s.value == value && s.refused == refused) {
        if (s.count == 0) {
            s.first_us = t;
            pending_.push_back(port);
        }
        ++s.count;
        s.last_us = t;
        return;
    }
    write_pending();
    write_line(t, out, port, value, refused, 1, t);
    s.seen = true;
    s.out = out;
    s.refused = refused;
    s.value = value;
    s.count = 0;
}

void PortTrace::flush()
{
    std::lock_guard lock(mutex_);
    if (!file_) return;
    write_pending();
    log_->flush();
    if (!path_.empty()) log_->check_still_named(path_);
}

void PortTrace::start_periodic_flush()
{
    std::lock_guard lock(mutex_);
    if (flusher_.joinable() || !file_) return;
    // The flusher takes no signals: IRQ0 and the terminal's signals belong to other threads.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    flusher_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; })) break;
            if (!file_) break;
            write_pending();
            log_->flush();
        }
    });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void PortTrace::close()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (flusher_.joinable() && flusher_.get_id() != std::this_thread::get_id()) flusher_.join();
    std::lock_guard lock(mutex_);
    if (!file_) return;
    write_pending();
    write_held();
    holding_ = false;
    log_->flush();
    if (!path_.empty()) log_->check_still_named(path_);
    if (owns_file_) std::fclose(file_);
    file_ = nullptr;
}

void PortTrace::write_held()
{
    std::string_view lines = held_;
    while (!lines.empty()) {
        const auto end = lines.find('\n');
        const std::size_t size = end == std::string_view::npos ? lines.size() : end + 1;
        log_->add(lines.substr(0, size));
        lines.remove_prefix(size);
    }
    held_.clear();
}

void PortTrace::hold()
{
    std::lock_guard lock(mutex_);
    if (!file_) return;
    write_pending();
    holding_ = true;
}

void PortTrace::keep_held()
{
    std::lock_guard lock(mutex_);
    if (!file_) return;
    write_pending();
    write_held();
}

void PortTrace::drop_held()
{
    std::lock_guard lock(mutex_);
    write_pending();
    held_.clear();
}

std::string PortTrace::problem()
{
    std::lock_guard lock(mutex_);
    return log_->problem();
}

} // namespace platform::host
