// Writes the register trace: one JSON object a line, runs of identical accesses folded per port.
#include "platform/trace.h"

#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstring>
#include <pthread.h>

namespace platform {

std::unique_ptr<PortTrace> PortTrace::open(const std::string& path, PortBus* board, Clock& clock, std::string& error)
{
    // Mode "w" empties an existing file, and the "e" keeps the descriptor from passing to programs
    // started with exec.
    std::FILE* file = std::fopen(path.c_str(), "we");
    if (!file) {
        error = "cannot write trace file '" + path + "': " + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<PortTrace>(board, file, true, clock);
}

PortTrace::PortTrace(PortBus* board, std::FILE* out, bool owns_file, Clock& clock)
    : board_(board), file_(out), owns_file_(owns_file), clock_(clock)
{
}

PortTrace::~PortTrace() { close(); }

std::int64_t PortTrace::now_us()
{
    const std::int64_t t = clock_.now_ns() / 1000;
    return t < 0 ? 0 : t;
}

std::uint8_t PortTrace::in(std::uint16_t port)
{
    // The board is accessed before record() takes the mutex, so a slow device never holds up the
    // flusher. Without a board the read gives 0xFF, which is traced like any other value.
    const std::uint8_t value = board_ ? board_->in(port) : 0xFF;
    record(false, port, value);
    return value;
}

void PortTrace::out(std::uint16_t port, std::uint8_t value)
{
    if (board_) board_->out(port, value);
    record(true, port, value);
}

void PortTrace::write_pending()
{
    // A port is in pending_ exactly while its count is above zero. Only the count is reset here,
    // so the port's last access stays known and a later repeat starts a new run.
    for (std::uint16_t port : pending_) {
        PortState& s = ports_[port];
        std::fprintf(file_,
                     "{\"t_us\":%" PRId64 ",\"dir\":\"%s\",\"port\":%u,\"value\":%u,\"count\":%" PRIu64
                     ",\"last_us\":%" PRId64 "}\n",
                     s.first_us, s.out ? "out" : "in", static_cast<unsigned>(port), static_cast<unsigned>(s.value),
                     s.count, s.last_us);
        s.count = 0;
    }
    pending_.clear();
}

void PortTrace::record(bool out, std::uint16_t port, std::uint8_t value)
{
    std::lock_guard lock(mutex_);
    if (!file_) return;
    const std::int64_t t = now_us();
    PortState& s = ports_[port];
    // The first access of a run gets its own line at once and only repeats are counted. Reading 5
    // four times from one port gives a plain line, then one with count 3 whose t_us is the second
    // read's time.
    if (s.seen && s.out == out && s.value == value) {
        if (s.count == 0) {
            s.first_us = t;
            pending_.push_back(port);
        }
        ++s.count;
        s.last_us = t;
        return;
    }
    // A changed access on one port writes out the runs of every port first, so no run spans a line
    // written after it.
    write_pending();
    std::fprintf(file_, "{\"t_us\":%" PRId64 ",\"dir\":\"%s\",\"port\":%u,\"value\":%u}\n", t, out ? "out" : "in",
                 static_cast<unsigned>(port), static_cast<unsigned>(value));
    s.seen = true;
    s.out = out;
    s.value = value;
    s.count = 0;
}

void PortTrace::flush()
{
    std::lock_guard lock(mutex_);
    if (!file_) return;
    write_pending();
    std::fflush(file_);
}

void PortTrace::start_periodic_flush()
{
    std::lock_guard lock(mutex_);
    if (flusher_.joinable() || !file_) return;
    // The flusher takes no signals: IRQ0 and the terminal's signals belong to other threads.
    sigset_t all, previous;
    // A new thread inherits its creator's mask, so all signals are blocked just for the creation
    // and the caller's mask is put back afterwards.
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    flusher_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            // The wait releases the mutex, so accesses are recorded between flushes.
            if (wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; })) break;
            if (!file_) break;
            write_pending();
            std::fflush(file_);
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
    // The join happens with the mutex free, because the flusher must take it again to see
    // stopping_ and leave.
    if (flusher_.joinable() && flusher_.get_id() != std::this_thread::get_id()) flusher_.join();
    std::lock_guard lock(mutex_);
    // A second close, such as the destructor's after an explicit one, ends here.
    if (!file_) return;
    write_pending();
    std::fflush(file_);
    if (owns_file_) std::fclose(file_);
    file_ = nullptr;
}

} // namespace platform
