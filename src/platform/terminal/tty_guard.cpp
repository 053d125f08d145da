// Signal handlers, the wake pipe, the held-back stderr and the exit hooks. All that a signal
// handler reaches here is async-signal-safe: atomics, fixed buffers, plain system calls.
#include "platform/terminal/tty_guard.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace platform::terminal::guard {

namespace {

constexpr std::array<int, 4> termination_signals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::array<int, 5> fatal_signals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

int tty = -1;
termios saved_mode{};
bool have_mode = false;
int pipe_read = -1, pipe_write = -1;

// Filled ahead of time by set_reset_string, because a signal handler cannot safely look up
// terminal capabilities itself.
std::array<char, 256> reset_bytes{};
std::atomic<std::size_t> reset_length{0};

std::atomic<int> termination{0};
std::atomic<bool> relaying{false};
std::atomic<bool> resized{false};

int saved_stderr = -1, held_stderr = -1;
std::atomic<bool> stderr_held{false};

std::array<void (*)(), 16> hooks{};
std::atomic<std::size_t> hook_count{0};
std::atomic<bool> hooks_run{false};

// Indexed like fatal_signals: replaced[i] is the action arm found for fatal_signals[i], which
// on_fatal puts back.
std::array<struct sigaction, fatal_signals.size()> replaced{};

// A signal handler touches these atomics; one built on a lock could deadlock against the thread it
// interrupted.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// Carries on after short writes and interruptions; any other error, or a write of nothing, drops
// the rest, as a handler has nobody to report to.
void write_all(int fd, const char* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

// The first signal after relay_signals swaps termination from 0 to its number and wakes the pipe's
// reader. A further one fails the swap and ends the process with the shell's convention for
// signals, so SIGINT (2) exits with 130.
void on_termination(int signal)
{
    const int saved_errno = errno;
    int none = 0;
    if (!relaying.load() || !termination.compare_exchange_strong(none, signal)) {
        // No display thread yet, or a second request it has not got to: end here.
        emergency_restore();
        ::_exit(128 + signal);
    }
    wake(wake_signal);
    errno = saved_errno;
}

void on_resize(int)
{
    const int saved_errno = errno;
    resized.store(true);
    wake(wake_resize);
    errno = saved_errno;
}

// The signal stays blocked while its handler runs, so the raise below takes effect only on return,
// under the action put back here.
void on_fatal(int signal, siginfo_t* info, void*)
{
    emergency_restore();
    for (std::size_t i = 0; i < fatal_signals.size(); ++i)
        if (fatal_signals[i] == signal) sigaction(signal, &replaced[i], nullptr);
    // A fault the kernel raised comes back at once under the action we replaced, with its
    // own address and context; a sent signal (abort too) is sent again for it.
    if (info && info->si_code > 0 && signal != SIGABRT) return;
    ::raise(signal);
}

bool install(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(signal, &action, nullptr) == 0;
}

} // namespace

// The pipe comes before the handlers, which write to it; on failure none of them is installed. A
// failed tcgetattr is no error: emergency_restore then leaves the mode alone.
bool arm(int tty_fd, std::string* err)
{
    tty = tty_fd;
    have_mode = tcgetattr(tty_fd, &saved_mode) == 0;
    int fds[2];
    // Non-blocking, so that a handler never hangs on a full pipe.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        *err = std::string("cannot create a pipe: ") + std::strerror(errno);
        return false;
    }
    pipe_read = fds[0];
    pipe_write = fds[1];
    for (int signal : termination_signals) install(signal, on_termination);
    install(SIGWINCH, on_resize);
    for (std::size_t i = 0; i < fatal_signals.size(); ++i) {
        struct sigaction action {};
        action.sa_sigaction = on_fatal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigaction(fatal_signals[i], &action, &replaced[i]);
    }
    return true;
}

// The length is 0 during the copy, so a signal arriving midway writes no half-made string.
// Anything past 256 bytes is cut off.
void set_reset_string(std::string_view reset)
{
    const std::size_t length = reset.size() < reset_bytes.size() ? reset.size() : reset_bytes.size();
    reset_length.store(0);
    std::memcpy(reset_bytes.data(), reset.data(), length);
    reset_length.store(length);
}

void hold_stderr()
{
    if (stderr_held.load()) return;
    std::fflush(stderr);
    int file = ::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (file < 0) {
        char name[] = "/tmp/vx420-stderr-XXXXXX";
        file = ::mkostemp(name, O_CLOEXEC);
        if (file >= 0) ::unlink(name);
    }
    if (file < 0) return;
    // At least 3, so the copy never lands on a standard descriptor.
    const int original = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (original < 0 || ::dup2(file, 2) < 0) {
        ::close(file);
        if (original >= 0) ::close(original);
        return;
    }
    // Both descriptors are set before the flag, since release_stderr may run in a handler and
    // trusts them once it sees the flag.
    saved_stderr = original;
    held_stderr = file;
    stderr_held.store(true);
}

void release_stderr()
{
    // The exchange lets one caller replay the text, however many ways out meet here.
    if (!stderr_held.exchange(false)) return;
    ::dup2(saved_stderr, 2);
    // Descriptor 2 shared this file's offset, which stands after the last message, so reading must
    // go back to the start.
    if (::lseek(held_stderr, 0, SEEK_SET) == 0) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(held_stderr, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            write_all(2, buffer, static_cast<std::size_t>(n));
        }
    }
}

void relay_signals() { relaying.store(true); }

int wake_fd() { return pipe_read; }

void wake(Wake what)
{
    if (pipe_write < 0) return;
    const auto byte = static_cast<char>(what);
    // A full pipe already holds a wake-up; the flags keep what it was for.
    [[maybe_unused]] const ssize_t n = ::write(pipe_write, &byte, 1);
}

int termination_signal() { return termination.load(); }
// Clears the flag as it reads it, so several resizes before one call count as one.
bool take_resize() { return resized.exchange(false); }

// Blocks all but the fatal signals and SIGTRAP: a fault raised while its signal is blocked would
// kill the process without running on_fatal.
sigset_t display_thread_mask()
{
    sigset_t mask;
    sigfillset(&mask);
    for (int signal : fatal_signals) sigdelset(&mask, signal);
    sigdelset(&mask, SIGTRAP);
    return mask;
}

// The slot is filled before the count grows, so run_exit_hooks never meets an empty one. A null
// hook, or one beyond 16, is ignored.
void add_exit_hook(void (*hook)())
{
    const std::size_t n = hook_count.load();
    if (!hook || n >= hooks.size()) return;
    hooks[n] = hook;
    hook_count.store(n + 1);
}

// Runs the hooks once, in the order added; a second caller returns at once, without waiting for
// the first to finish.
void run_exit_hooks()
{
    if (hooks_run.exchange(true)) return;
    const std::size_t n = hook_count.load();
    for (std::size_t i = 0; i < n; ++i) hooks[i]();
}

bool set_program_mode()
{
    if (!have_mode) return false;
    termios mode = saved_mode;
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ISIG | IEXTEN | ECHO | ECHONL);
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON | BRKINT | PARMRK | ICRNL | INLCR | IGNCR);
    mode.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    return tcsetattr(tty, TCSANOW, &mode) == 0;
}

void restore_mode()
{
    if (tty >= 0 && have_mode) tcsetattr(tty, TCSANOW, &saved_mode);
}

// Held messages come last, so that they land on the restored screen and not on the one being left.
void emergency_restore()
{
    if (tty >= 0) {
        write_all(tty, reset_bytes.data(), reset_length.load());
        if (have_mode) tcsetattr(tty, TCSANOW, &saved_mode);
    }
    release_stderr();
}

} // namespace platform::terminal::guard
