// The display thread on ncursesw: scans the console's cells out to the terminal when they
// change, at most about 60 times a second, and decodes terminal input into PC keys. The only
// file of the project that includes curses; ncurses is touched by the display thread alone
// once it runs.
#include "platform/terminal/terminal.h"

#include "platform/console_buffer.h"
#include "platform/terminal/cell_style.h"
#include "platform/terminal/glyphs.h"
#include "platform/terminal/key_decode.h"
#include "platform/terminal/key_queue.h"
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
#include <langinfo.h>
#include <linux/tiocl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <wchar.h>

#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace platform::terminal {

namespace {

namespace ck = curses_key;
static_assert(ck::down == KEY_DOWN && ck::up == KEY_UP && ck::left == KEY_LEFT && ck::right == KEY_RIGHT);
static_assert(ck::home == KEY_HOME && ck::backspace == KEY_BACKSPACE && ck::f0 == KEY_F0);
static_assert(ck::dc == KEY_DC && ck::ic == KEY_IC && ck::npage == KEY_NPAGE && ck::ppage == KEY_PPAGE);
static_assert(ck::enter == KEY_ENTER && ck::a1 == KEY_A1 && ck::a3 == KEY_A3 && ck::b2 == KEY_B2);
static_assert(ck::c1 == KEY_C1 && ck::c3 == KEY_C3 && ck::btab == KEY_BTAB && ck::end == KEY_END);
static_assert(ck::find == KEY_FIND && ck::select == KEY_SELECT && ck::resize == KEY_RESIZE);

constexpr auto frame_time = std::chrono::microseconds(16'667);
// A key's effect is a burst of console writes that ends when the system waits for the next
// key; the first frame after idle is drawn then. A system still busy is drawn after this.
constexpr auto busy_settle = std::chrono::microseconds(4'000);
constexpr std::uint16_t cursor_off_bit = 0x2000; // the CRT controller's cursor-disable bit
constexpr int max_bells_per_wake = 3;

class TerminalProcess final : public Process {
public:
    [[noreturn]] void exit(int status) override;
};

KeyQueue key_queue;
TerminalProcess terminal_process;

// Who ends the process: 0 nobody yet, 1 the main thread, 2 the display thread.
enum Leaver : int { nobody, main_thread, display_thread };
std::atomic<int> leaver{nobody};

std::atomic<bool> started{false};
std::atomic<int> pending_bells{0};
// The display holds back a frame for the system to finish its burst: the reader's wait for a
// key then wakes it.
std::atomic<bool> frame_held{false};
int adapter = 3;

// Set up by start() before the display thread exists; afterwards the display thread's.
int tty_fd = -1;
std::FILE* tty_file = nullptr;
SCREEN* screen = nullptr;
ColourMode colour_mode = ColourMode::monochrome;
GlyphTable glyphs{};
bool linux_console = false;
bool alternate_screen = true;
// Without an alternate screen the last frame stays on the terminal; the cursor is put back
// where that frame had it (row, column from 1; 0: not drawn).
int final_cursor_row = 0, final_cursor_column = 0;
KeyDecoder key_decoder;
std::atomic<bool> waiting_for_room{false}; // input is left in the terminal until the queue has room
std::thread display;

int glyph_width(char32_t u) { return ::wcwidth(static_cast<wchar_t>(u)); }

// Descriptors 0-2 that are closed get /dev/null before main runs, so that nothing opened later
// (the tty, a log file, the held-back stderr) takes a standard descriptor's number.
bool claim_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
    return true;
}
[[maybe_unused]] const bool standard_descriptors_claimed = claim_standard_descriptors();

// ---- Setting the terminal up ----

// Binds a sequence that is unbound, or bound to an extended name beyond KEY_MAX that the
// decoder would drop anyway (TERM=linux has one for Shift+Tab).
void bind_if_free(const char* sequence, int code)
{
    const int bound = key_defined(sequence);
    if (bound == 0 || bound > KEY_MAX) define_key(sequence, code);
}

// Sequences the terminal description may lack: both cursor-key modes, the common editing-key
// forms, and xterm's modified function keys (for TERM=screen, linux and the like).
void bind_extra_keys()
{
    static constexpr struct {
        const char* sequence;
        int code;
    } plain[] = {
        {"\033[A", KEY_UP}, {"\033[B", KEY_DOWN}, {"\033[C", KEY_RIGHT}, {"\033[D", KEY_LEFT},
        {"\033OA", KEY_UP}, {"\033OB", KEY_DOWN}, {"\033OC", KEY_RIGHT}, {"\033OD", KEY_LEFT},
        {"\033[H", KEY_HOME}, {"\033[F", KEY_END}, {"\033OH", KEY_HOME}, {"\033OF", KEY_END},
        {"\033[1~", KEY_HOME}, {"\033[4~", KEY_END}, {"\033[7~", KEY_HOME}, {"\033[8~", KEY_END},
        {"\033[2~", KEY_IC}, {"\033[3~", KEY_DC}, {"\033[5~", KEY_PPAGE}, {"\033[6~", KEY_NPAGE},
        {"\033[Z", KEY_BTAB},
    };
    for (const auto& key : plain) bind_if_free(key.sequence, key.code);

    // F1-F4 end in P-S (or are numbered 11-14), F5-F12 are numbered 15-24 with gaps.
    static constexpr int numbers[12] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
    // xterm's modifier parameter and the block of 12 function keys ncurses gives it.
    static constexpr struct {
        int parameter, block;
    } modifiers[] = {{2, 1}, {5, 2}, {6, 3}, {3, 4}, {4, 5}};
    char sequence[16];
    for (int n = 1; n <= 12; ++n) {
        if (n <= 4) {
            std::snprintf(sequence, sizeof sequence, "\033O%c", 'P' + n - 1);
            bind_if_free(sequence, KEY_F(n));
        }
        std::snprintf(sequence, sizeof sequence, "\033[%d~", numbers[n - 1]);
        bind_if_free(sequence, KEY_F(n));
        for (const auto& m : modifiers) {
            const int code = n + 12 * m.block;
            if (code > 63) continue;
            if (n <= 4)
                std::snprintf(sequence, sizeof sequence, "\033[1;%d%c", m.parameter, 'P' + n - 1);
            else
                std::snprintf(sequence, sizeof sequence, "\033[%d;%d~", numbers[n - 1], m.parameter);
            bind_if_free(sequence, KEY_F(code));
        }
    }
}

void set_up_colours()
{
    colour_mode = ColourMode::monochrome;
    adapter = 7;
    if (!has_colors() || start_color() == ERR) return;
    if (COLORS >= 16 && COLOR_PAIRS > last_pair(ColourMode::colour16)) {
        colour_mode = ColourMode::colour16;
    } else if (COLORS >= 8 && COLOR_PAIRS > last_pair(ColourMode::colour8)) {
        colour_mode = ColourMode::colour8;
        assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    } else {
        return;
    }
    adapter = 3;
    for (int pair = 1; pair <= last_pair(colour_mode); ++pair) {
        int fg = 0, bg = 0;
        if (pair_colours(pair, colour_mode, fg, bg)) init_pair(static_cast<short>(pair), static_cast<short>(fg), static_cast<short>(bg));
    }
}

bool has_capability(const char* name)
{
    const char* s = tigetstr(const_cast<char*>(name));
    return s && s != reinterpret_cast<char*>(-1) && *s;
}

// Checks the terminal type before anything is sent to the terminal: unknown types and types
// that cannot place the cursor are refused.
bool terminal_type_usable(const char* term, std::string& error)
{
    int status = 0;
    if (setupterm(term, tty_fd, &status) != OK) {
        error = std::string("cannot use the terminal type \"") + term + "\"";
        return false;
    }
    const bool addressable = has_capability("cup");
    del_curterm(cur_term);
    if (!addressable) {
        error = std::string("the terminal type \"") + term + "\" cannot place the cursor";
        return false;
    }
    return true;
}

// Written by a fatal signal's handler: plain attributes, keypad and cursor back, screen back.
std::string reset_string()
{
    std::string reset;
    for (const char* name : {"sgr0", "rmkx", "cnorm", "rmcup"}) {
        const char* s = tigetstr(const_cast<char*>(name));
        if (s && s != reinterpret_cast<char*>(-1)) reset += s;
    }
    return reset.empty() ? "\033[0m\033[?25h\033[?1049l" : reset;
}

// ---- Drawing ----

struct Display {
    ScreenSnapshot shown;
    ScreenSnapshot next;
    bool full = true;       // every cell again (first frame, resize, after the notice)
    bool notice = false;    // the "too small" notice is up
    int cursor_shown = -1;
};

void put_cell(int column, int row, const Cell& cell)
{
    const CellStyle style = cell_style(cell.attr, colour_mode);
    attr_t attrs = A_NORMAL;
    if (style.bold) attrs |= A_BOLD;
    if (style.blink) attrs |= A_BLINK;
    if (style.underline) attrs |= A_UNDERLINE;
    if (style.reverse) attrs |= A_REVERSE;
    const wchar_t text[2] = {style.blank ? L' ' : static_cast<wchar_t>(glyphs[cell.ch]), L'\0'};
    cchar_t c;
    setcchar(&c, text, attrs, style.pair, nullptr);
    // The bottom-right cell reports an error although it is drawn; nothing scrolls.
    mvadd_wch(row - 1, column - 1, &c);
}

void set_cursor(Display& d, bool visible, int column, int row)
{
    if (d.cursor_shown != (visible ? 1 : 0)) {
        curs_set(visible ? 1 : 0);
        leaveok(stdscr, visible ? FALSE : TRUE);
        d.cursor_shown = visible ? 1 : 0;
    }
    if (visible) move(row - 1, column - 1);
}

void draw(Display& d)
{
    if (LINES < screen_rows || COLS < screen_columns) {
        if (!d.notice || d.full) {
            erase();
            attrset(A_NORMAL);
            mvprintw(0, 0, "This program needs a terminal of at least %d x %d; this one is %d x %d.",
                     screen_columns, screen_rows, COLS, LINES);
            mvprintw(1, 0, "Keys are ignored until it is large enough.");
            set_cursor(d, false, 1, 1);
            refresh();
        }
        d.notice = true;
        d.full = false;
        d.shown.generation = console_generation();
        return;
    }
    if (d.notice) {
        d.notice = false;
        d.full = true;
    }
    console_snapshot(d.next);
    if (d.full) erase();
    for (int row = 1; row <= screen_rows; ++row)
        for (int column = 1; column <= screen_columns; ++column) {
            const Cell& cell = d.next.at(column, row);
            if (d.full || !(cell == d.shown.at(column, row))) put_cell(column, row, cell);
        }
    set_cursor(d, (d.next.cursor_shape & cursor_off_bit) == 0, d.next.cursor_column, d.next.cursor_row);
    refresh();
    d.shown = d.next;
    d.full = false;
}

void apply_resize(Display& d)
{
    winsize size{};
    if (ioctl(tty_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resize_term(size.ws_row, size.ws_col); // no KEY_RESIZE pushed back: we know already
    clearok(curscr, TRUE);
    d.full = true;
}

// ---- Leaving ----

// Without an alternate screen: the final frame drawn, and its cursor remembered for after
// endwin, which would leave the cursor on the last row.
void draw_final_frame(Display& d)
{
    if (alternate_screen || LINES < screen_rows || COLS < screen_columns) return;
    d.full = true;
    draw(d);
    final_cursor_row = d.next.cursor_row;
    final_cursor_column = d.next.cursor_column;
}

// As draw_final_frame for a way out that does not pass exit_program: the screen cleared.
void draw_cleared_frame()
{
    if (alternate_screen) return;
    attrset(A_NORMAL);
    erase();
    curs_set(1);
    move(0, 0);
    refresh();
    final_cursor_row = final_cursor_column = 1;
}

// The terminal back as it was, and the held-back stderr after it.
void restore_terminal()
{
    endwin();
    if (final_cursor_row > 0) {
        if (const char* to = tiparm(tigetstr(const_cast<char*>("cup")), final_cursor_row - 1, final_cursor_column - 1)) {
            // Through tputs, which turns the padding some terminal types ask for into delays.
            tputs(to, 1, [](int c) {
                const char byte = static_cast<char>(c);
                return ::write(tty_fd, &byte, 1) == 1 ? c : EOF;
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

// ---- Input ----

int console_modifiers()
{
    if (!linux_console) return 0;
    char request = TIOCL_GETSHIFTSTATE;
    if (ioctl(tty_fd, TIOCLINUX, &request) != 0) return 0;
    return static_cast<unsigned char>(request) & (mod_shift | mod_ctrl | mod_alt);
}

// False when the program is to end. Keys typed at the "too small" notice are not for the
// screen under it: each rings the bell instead.
bool deliver(const Display& d, const DecodedKeys& keys)
{
    for (std::size_t i = 0; i < keys.count; ++i) {
        const PcKey& key = keys.keys[i];
        if (key.kind == PcKey::quit) {
            leave_from_display(0); // Ctrl+C: leave as exit_program does
            return false;
        }
        if (d.notice) beep();
        else key_queue.push(key);
    }
    return true;
}

// Reads what the terminal has, as long as the queue has room for what one input gives; when
// it has not, the rest waits in the terminal until get_key has made room.
bool read_input(Display& d)
{
    for (;;) {
        if (!key_queue.ask_for_room(max_decoded_bytes)) {
            waiting_for_room = true;
            return true;
        }
        waiting_for_room = false;
        wint_t ch = 0;
        const int got = get_wch(&ch);
        TerminalInput input;
        if (got == KEY_CODE_YES && ch == KEY_RESIZE) d.full = true;
        else if (got == KEY_CODE_YES) input = {TerminalInput::function_key, static_cast<int>(ch), console_modifiers()};
        else if (got != ERR) input = {TerminalInput::character, static_cast<int>(ch), 0};
        if (!deliver(d, key_decoder.feed(input))) return false;
        if (got == ERR) return true;
    }
}

void drain_wake_pipe()
{
    char buffer[64];
    while (::read(guard::wake_fd(), buffer, sizeof buffer) > 0) {
    }
}

void display_main()
{
    Display d;
    auto last_frame = std::chrono::steady_clock::now() - frame_time;
    bool idle = false;
    auto burst_start = last_frame;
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
        if (waiting_for_room && key_queue.room() >= max_decoded_bytes && !read_input(d)) return;

        int timeout_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(frame_time).count());
        if (!d.full && console_generation() == d.shown.generation) {
            // Idle: the first change wakes us, so a key's effect is drawn without waiting for
            // the next poll. Checked again after arming, so a change in between is not missed.
            console_arm_wake();
            if (console_generation() == d.shown.generation) timeout_ms = -1, idle = true;
        }
        if (d.full || console_generation() != d.shown.generation) {
            const auto now = std::chrono::steady_clock::now();
            if (idle) {
                idle = false;
                burst_start = now;
            }
            // Held before the reader is asked, so a wait that begins meanwhile still wakes us.
            frame_held.store(true);
            const auto cap = last_frame + frame_time;
            const auto ready = key_queue.reader_waiting() ? cap : std::max(cap, burst_start + busy_settle);
            if (now >= ready) {
                frame_held.store(false);
                draw(d);
                last_frame = now;
            } else {
                timeout_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(ready - now).count());
            }
        }

        pollfd fds[2] = {{tty_fd, static_cast<short>(waiting_for_room ? 0 : POLLIN), 0}, {guard::wake_fd(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout_ms);
        if (ready < 0 && errno != EINTR) return;
        if (fds[1].revents & POLLIN) drain_wake_pipe();
        // A hung-up terminal may report input too, which then reads as its end.
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            leave_from_display(128 + SIGHUP, false); // the terminal has gone: as SIGHUP
            return;
        }
        if ((fds[0].revents & POLLIN) && !read_input(d)) return;
        for (int bells = std::min(pending_bells.exchange(0), max_bells_per_wake); bells > 0; --bells) beep();
    }
}

void at_exit_restore() { leave_from_main(); }

} // namespace

bool check(std::string& error)
{
    const char* term = std::getenv("TERM");
    if (!term || !*term) {
        error = "TERM is not set";
        return false;
    }
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("no terminal: /dev/tty: ") + std::strerror(errno);
        return false;
    }
    ::close(fd);
    return true;
}

bool start(std::string& error, const Options& options)
{
    if (started.load()) return true;
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C"); // the system's formatted output stays as on the PC
    const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    const char* term = std::getenv("TERM");
    if (!check(error)) return false;
    tty_fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty_fd < 0) {
        error = std::string("no terminal: /dev/tty: ") + std::strerror(errno);
        return false;
    }
    if (tty_fd <= 2) { // never one of the standard descriptors, which others redirect
        const int above = ::fcntl(tty_fd, F_DUPFD_CLOEXEC, 3);
        const int reason = errno;
        ::close(tty_fd);
        tty_fd = above;
        if (tty_fd < 0) {
            error = std::string("no terminal: ") + std::strerror(reason);
            return false;
        }
    }
    if (!terminal_type_usable(term, error)) {
        ::close(tty_fd);
        return false;
    }
    tty_file = ::fdopen(tty_fd, "r+");
    if (!tty_file) {
        error = std::string("no terminal: ") + std::strerror(errno);
        ::close(tty_fd);
        return false;
    }
    if (!guard::arm(tty_fd, error)) return false;

    // A termination signal while the screen is being taken waits until the string that gives
    // it back is known, so even the earliest SIGTERM leaves the alternate screen.
    sigset_t termination, before_screen;
    sigemptyset(&termination);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&termination, signal);
    pthread_sigmask(SIG_BLOCK, &termination, &before_screen);
    use_env(FALSE);
    use_tioctl(TRUE);
    screen = newterm(nullptr, tty_file, tty_file);
    if (!screen) {
        pthread_sigmask(SIG_SETMASK, &before_screen, nullptr);
        error = std::string("cannot use the terminal type \"") + term + "\"";
        return false;
    }
    set_term(screen);
    guard::set_reset_string(reset_string());
    pthread_sigmask(SIG_SETMASK, &before_screen, nullptr);
    if (options.hold_stderr) guard::hold_stderr();
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    typeahead(-1);
    set_escdelay(escape_delay_ms(std::getenv("ESCDELAY")));
    set_up_colours();
    bind_extra_keys();
    glyphs = build_glyph_table(utf8, glyph_width);
    linux_console = std::strncmp(term, "linux", 5) == 0;
    alternate_screen = has_capability("smcup");
    key_queue.set_hooks([] { guard::wake(guard::wake_keys); },
                        [] {
                            if (frame_held.load()) guard::wake(guard::wake_keys);
                        });

    // The display thread blocks every signal a thread can: IRQ0 belongs to the main flow,
    // and termination signals reach it through the wake pipe.
    const sigset_t mask = guard::display_thread_mask();
    sigset_t previous;
    pthread_sigmask(SIG_SETMASK, &mask, &previous);
    console_set_wake_hook([] { guard::wake(guard::wake_screen); });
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
