// The terminal's lifetime: takes /dev/tty over, runs the display thread (which scans the
// console's cells out when they change, at most about 60 times a second, and reads terminal
// input for the key decoder), and owns every way out. ncurses is touched by the display
// thread alone once it runs.
#include "platform/terminal/terminal.h"

#include "platform/console_buffer.h"
#include "platform/terminal/key_queue.h"
#include "platform/terminal/terminal_parts.h"
#include "platform/terminal/tty_guard.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <langinfo.h>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace platform::terminal {

parts::Tty parts::tty;
std::atomic<bool> parts::frame_held{false};

// The lifetime runs the output and the input: it uses every part.
using namespace parts;

namespace {

constexpr auto frame_time = std::chrono::microseconds(16'667);
// A key's effect is a burst of console writes that ends when the system waits for the next
// key; the first frame after idle is drawn then. A system still busy is drawn after this.
constexpr auto busy_settle = std::chrono::microseconds(4'000);
constexpr int max_bells_per_wake = 3;

class TerminalProcess final : public Process {
public:
    [[noreturn]] void exit(int status) override;
};

TerminalProcess terminal_process;

// Who ends the process: 0 nobody yet, 1 the main thread, 2 the display thread.
enum Leaver : int { nobody, main_thread, display_thread };
std::atomic<int> leaver{nobody};

std::atomic<bool> started{false};
std::atomic<int> pending_bells{0};
int adapter = 3;

// Set up by start() before the display thread exists; afterwards the display thread's.
std::FILE* tty_file = nullptr;
std::FILE* frame_file = nullptr; // curses' output: the frame pipe, or the tty itself
SCREEN* screen = nullptr;
std::thread display;

// Descriptors 0-2 that are closed get /dev/null, so that nothing opened later (the tty, a log
// file, the held-back stderr) takes a standard descriptor's number.
void claim_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

// ---- Setting the terminal up ----

// Checks the terminal type before anything is sent to the terminal: unknown types and types
// that cannot place the cursor are refused.
bool terminal_type_usable(const char* term, std::string* err)
{
    int status = 0;
    if (setupterm(term, tty.fd, &status) != OK) {
        *err = std::string("cannot use the terminal type \"") + term + "\"";
        constexpr const char* common = "xterm-256color";
        if (std::strcmp(term, common) != 0 && setupterm(common, tty.fd, &status) == OK) {
            del_curterm(cur_term);
            *err += std::string("\ntry TERM=") + common;
        }
        return false;
    }
    const bool addressable = has_capability("cup");
    del_curterm(cur_term);
    if (!addressable) {
        *err = std::string("the terminal type \"") + term + "\" cannot place the cursor";
        return false;
    }
    return true;
}

// Opens /dev/tty on a descriptor above the standard ones, which others redirect.
bool open_tty(std::string* err)
{
    tty.fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty.fd < 0) {
        *err = std::string("no terminal: /dev/tty: ") + std::strerror(errno);
        return false;
    }
    if (tty.fd <= 2) {
        const int above = ::fcntl(tty.fd, F_DUPFD_CLOEXEC, 3);
        const int reason = errno;
        ::close(tty.fd);
        tty.fd = above;
        if (tty.fd < 0) {
            *err = std::string("no terminal: ") + std::strerror(reason);
            return false;
        }
    }
    return true;
}

// Gives ncurses the tty. A termination signal while the screen is being taken waits until the
// string that gives it back is known, so even the earliest SIGTERM leaves the alternate screen.
bool take_screen(const char* term, std::string* err)
{
    sigset_t termination, before_screen;
    sigemptyset(&termination);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&termination, signal);
    pthread_sigmask(SIG_BLOCK, &termination, &before_screen);
    // curses writes into a pipe and cannot ask it for the terminal's size: it is handed the
    // tty's size through LINES and COLUMNS for newterm alone, so that it starts (and sets its
    // scrolling region) at the real size.
    winsize size{};
    const bool sized = ioctl(tty.fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0;
    const char* user_lines = std::getenv("LINES");
    const char* user_columns = std::getenv("COLUMNS");
    const std::string saved_lines = user_lines ? user_lines : "", saved_columns = user_columns ? user_columns : "";
    if (sized) {
        ::setenv("LINES", std::to_string(size.ws_row).c_str(), 1);
        ::setenv("COLUMNS", std::to_string(size.ws_col).c_str(), 1);
    }
    use_env(sized ? TRUE : FALSE);
    use_tioctl(sized ? FALSE : TRUE); // TRUE would write its own idea of the size into them
    // Left to the default, curses would catch SIGTSTP and change its action around every
    // frame; under raw mode no key sends it.
    ::signal(SIGTSTP, SIG_IGN);
    screen = newterm(nullptr, frame_file, tty_file);
    if (sized) {
        if (user_lines) ::setenv("LINES", saved_lines.c_str(), 1);
        else ::unsetenv("LINES");
        if (user_columns) ::setenv("COLUMNS", saved_columns.c_str(), 1);
        else ::unsetenv("COLUMNS");
    }
    if (!screen) {
        pthread_sigmask(SIG_SETMASK, &before_screen, nullptr);
        *err = std::string("cannot use the terminal type \"") + term + "\"";
        return false;
    }
    set_term(screen);
    guard::set_reset_string(reset_string());
    pthread_sigmask(SIG_SETMASK, &before_screen, nullptr);
    return true;
}

// curses' output goes into a pipe, drained in one write a frame (flush_output). A pipe, not a
// file in memory: a file size limit does not apply to it. A full frame of 80 x 25 cells in
// direct colour is below 128 KiB; a pipe that cannot hold twice that is not used.
void open_frame_pipe()
{
    constexpr int wanted = 1 << 20, least = 256 << 10;
    int ends[2];
    frame_file = tty_file;
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    const int room = ::fcntl(ends[1], F_SETPIPE_SZ, wanted);
    const int got = room >= least ? room : ::fcntl(ends[1], F_GETPIPE_SZ);
    std::FILE* file = got >= least && ::fcntl(ends[0], F_SETFL, O_NONBLOCK) == 0 ? ::fdopen(ends[1], "w") : nullptr;
    if (!file) {
        ::close(ends[0]);
        ::close(ends[1]);
        return;
    }
    std::setvbuf(file, nullptr, _IONBF, 0);
    frame_file = file;
    tty.frame_fd = ends[0];
    tty.frame_room = static_cast<std::size_t>(got);
}

// ---- Leaving ----

// The terminal back as it was, and the held-back stderr after it.
void restore_terminal()
{
    endwin();
    flush_output();
    const std::string off = input_modes_off();          // left off for whoever comes next
    if (::write(tty.fd, off.data(), off.size()) < 0) {} // on the way out: best effort
    guard::restore_mode();
    if (tty.final_cursor_row > 0) {
        if (const char* to =
                tiparm(tigetstr(const_cast<char*>("cup")), tty.final_cursor_row - 1, tty.final_cursor_column - 1)) {
            // Through tputs, which turns the padding some terminal types ask for into delays.
            tputs(to, 1, [](int c) {
                const char byte = static_cast<char>(c);
                return ::write(tty.fd, &byte, 1) == 1 ? c : EOF;
            });
        }
    }
    guard::release_stderr();
}

// From the display thread: true when it ends the process itself, false when the main thread
// is already on its way out (then the display thread only returns). A terminal that is still
// there gets the cleared frame.
bool leave_from_display(int status, bool terminal_there = true)
{
    int expected = nobody;
    if (!leaver.compare_exchange_strong(expected, display_thread)) return false;
    if (terminal_there) draw_cleared_frame();
    restore_terminal();
    guard::run_exit_hooks();
    ::_exit(status);
}

// From the main thread (process().exit, or a return from main through atexit).
void leave_from_main()
{
    int expected = nobody;
    if (!leaver.compare_exchange_strong(expected, main_thread)) {
        if (expected == display_thread)
            for (;;) ::pause(); // the display thread is ending the process
        return;                 // already done by this thread
    }
    if (started.load()) {
        guard::wake(guard::wake_stop);
        if (display.joinable()) display.join();
        restore_terminal();
    }
    guard::run_exit_hooks();
}

void TerminalProcess::exit(int status)
{
    leave_from_main();
    std::exit(status);
}

// ---- The display thread ----

// Once: a read that did not fill the buffer emptied the pipe, so no second read is needed.
void drain_wake_pipe()
{
    char buffer[64];
    while (::read(guard::wake_fd(), buffer, sizeof buffer) == static_cast<ssize_t>(sizeof buffer)) {}
}

// When frames are drawn: at most one a frame time, and a busy system's burst given
// busy_settle to end before it is shown.
struct FramePacing {
    std::chrono::steady_clock::time_point last_frame = std::chrono::steady_clock::now() - frame_time;
    bool idle = false;
    std::chrono::steady_clock::time_point burst_start = last_frame;
    // Keys were just handed over: their effect is drawn when the reader waits for the next
    // key (its wait wakes us), or after busy_settle for a system still busy. Until then the
    // console's first change does not wake us: one wake-up a key in each direction.
    bool reaction_due = false;
    std::chrono::steady_clock::time_point reaction_by{};
};

// Draws the next frame when it is due. Gives the poll's timeout in milliseconds until the
// next frame is due, or -1 while the console is idle (its first change wakes the poll).
int draw_when_due(Display& d, FramePacing& p)
{
    int timeout_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(frame_time).count());
    if (p.reaction_due) {
        const auto now = std::chrono::steady_clock::now();
        if (!key_queue.reader_waiting() && now < p.reaction_by) {
            frame_held.store(true);
            if (!key_queue.reader_waiting() && now < p.reaction_by)
                return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(p.reaction_by - now).count());
        }
        p.reaction_due = false;
        frame_held.store(false);
        if (p.idle) {
            p.idle = false;
            p.burst_start = p.reaction_by - busy_settle;
        }
    }
    if (!d.full && console_generation() == d.shown.generation) {
        // Idle: the first change wakes us, so a key's effect is drawn without waiting for
        // the next poll. Checked again after arming, so a change in between is not missed.
        frame_held.store(false);
        console_arm_wake();
        if (console_generation() == d.shown.generation) timeout_ms = -1, p.idle = true;
    }
    if (d.full || console_generation() != d.shown.generation) {
        const auto now = std::chrono::steady_clock::now();
        if (p.idle) {
            p.idle = false;
            p.burst_start = now;
        }
        // Held before the reader is asked, so a wait that begins meanwhile still wakes us.
        frame_held.store(true);
        const auto cap = p.last_frame + frame_time;
        const auto ready = key_queue.reader_waiting() ? cap : std::max(cap, p.burst_start + busy_settle);
        if (now >= ready) {
            frame_held.store(false);
            draw(d);
            p.last_frame = now;
        } else {
            timeout_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(ready - now).count());
        }
    }
    return timeout_ms;
}

// Ctrl+C from the keyboard: leave as exit_program does.
void leave_at_quit() { leave_from_display(0); }

void display_main()
{
    Display d;
    FramePacing pacing;
    for (;;) {
        if (leaver.load() != nobody) {
            if (leaver.load() == main_thread) draw_final_frame(d);
            return;
        }
        if (const int signal = guard::termination_signal()) {
            leave_from_display(128 + signal, signal != SIGHUP); // a hung-up terminal is not drawn on
            return;
        }
        if (guard::take_resize()) apply_resize(d);
        if (waiting_for_room && key_queue.room() >= max_decoded_bytes && !decode_input(d.notice))
            return leave_at_quit();
        // The Esc delay decides an unfinished unit only once the terminal has nothing more: bytes
        // left there while the queue was full may be its rest.
        if (const auto wait = escape_wait(); wait && *wait == std::chrono::steady_clock::duration::zero()) {
            pollfd input{tty.fd, POLLIN, 0};
            const bool more = ::poll(&input, 1, 0) > 0 && (input.revents & POLLIN);
            if (!(more ? read_input(d.notice) : decode_input(d.notice))) return leave_at_quit();
        }
        if (keys_handed_over > 0) {
            keys_handed_over = 0;
            pacing.reaction_due = true;
            pacing.reaction_by = std::chrono::steady_clock::now() + busy_settle;
        }

        int timeout_ms = draw_when_due(d, pacing);
        if (const auto wait = escape_wait()) {
            const int wait_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*wait).count());
            if (timeout_ms < 0 || wait_ms < timeout_ms) timeout_ms = wait_ms;
        }
        const bool take_input = !waiting_for_room && input_room();
        pollfd fds[2] = {{tty.fd, static_cast<short>(take_input ? POLLIN : 0), 0}, {guard::wake_fd(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout_ms);
        if (ready < 0 && errno != EINTR) return;
        if (fds[1].revents & POLLIN) drain_wake_pipe();
        // A hung-up terminal may report input too, which then reads as its end.
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            leave_from_display(128 + SIGHUP, false); // the terminal has gone: as SIGHUP
            return;
        }
        if ((fds[0].revents & POLLIN) && !read_input(d.notice)) return leave_at_quit();
        if (const int bells = std::min(pending_bells.exchange(0), max_bells_per_wake); bells > 0) {
            for (int n = bells; n > 0; --n) beep();
            flush_output();
        }
    }
}

void at_exit_restore() { leave_from_main(); }

} // namespace

bool check(std::string* err)
{
    claim_standard_descriptors();
    const char* term = std::getenv("TERM");
    if (!term || !*term) {
        *err = "TERM is not set";
        return false;
    }
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *err = std::string("no terminal: /dev/tty: ") + std::strerror(errno);
        return false;
    }
    ::close(fd);
    return true;
}

bool start(const Options& options, std::string* err)
{
    if (started.load()) return true;
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C"); // the system's formatted output stays as on the PC
    const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    const char* term = std::getenv("TERM");
    if (!check(err)) return false; // which first claims the closed standard descriptors
    if (!open_tty(err)) return false;
    if (!terminal_type_usable(term, err)) {
        ::close(tty.fd);
        return false;
    }
    tty_file = ::fdopen(tty.fd, "r+");
    if (!tty_file) {
        *err = std::string("no terminal: ") + std::strerror(errno);
        ::close(tty.fd);
        return false;
    }
    open_frame_pipe();
    if (!guard::arm(tty.fd, err)) return false;
    if (!take_screen(term, err)) return false;
    if (options.hold_stderr) guard::hold_stderr();
    // curses writes into memory, so the tty's mode and size are set and read here.
    guard::set_program_mode();
    raw();
    noecho();
    nonl();
    {
        // The first frame goes out with these: reports an earlier program asked for end here.
        const std::string off = input_modes_off();
        if (::write(::fileno(frame_file), off.data(), off.size()) != static_cast<ssize_t>(off.size())) {}
    }
    // The keypad's application mode; the input itself is read from the tty and decoded here,
    // never through ncurses.
    keypad(stdscr, TRUE);
    typeahead(-1);
    adapter = set_up_output(utf8);
    set_up_input(term, utf8);
    key_queue.set_hooks([] { guard::wake(guard::wake_keys); },
                        [] {
                            if (frame_held.load()) guard::wake(guard::wake_keys);
                        });

    // The display thread blocks every signal a thread can: IRQ0 belongs to the main flow,
    // and termination signals reach it through the wake pipe.
    const sigset_t mask = guard::display_thread_mask();
    sigset_t previous;
    pthread_sigmask(SIG_SETMASK, &mask, &previous);
    // While a frame is held, the reader's wait (or the display's own timeout) brings it out.
    console_set_wake_hook([] {
        if (!frame_held.load()) guard::wake(guard::wake_screen);
    });
    display = std::thread(display_main);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    started.store(true);
    guard::relay_signals();
    std::atexit(at_exit_restore);
    return true;
}

Keyboard& keyboard() { return key_queue; }
Process& process() { return terminal_process; }
int display_adapter() { return adapter; }
bool keys_held_back() { return waiting_for_room.load(); }

void ring_bell()
{
    pending_bells.fetch_add(1);
    guard::wake(guard::wake_bell);
}

void add_exit_hook(void (*hook)()) { guard::add_exit_hook(hook); }

} // namespace platform::terminal
