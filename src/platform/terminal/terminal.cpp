// The display thread on ncursesw: scans the console's cells out to the terminal when they
// change, at most about 60 times a second, and reads terminal input for the key decoder. The
// only file of the project that includes curses; ncurses is touched by the display thread
// alone once it runs.
#include "platform/terminal/terminal.h"

#include "platform/console_buffer.h"
#include "platform/terminal/cell_style.h"
#include "platform/terminal/glyphs.h"
#include "platform/terminal/key_decode.h"
#include "platform/terminal/key_queue.h"
#include "platform/terminal/size_notice.h"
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
#include <optional>
#include <pthread.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <wchar.h>

#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace platform::terminal {

namespace {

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
std::chrono::milliseconds escape_delay{25};
std::chrono::steady_clock::time_point last_input{}; // when the last bytes were read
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

bool has_capability(const char* name)
{
    const char* s = tigetstr(const_cast<char*>(name));
    return s && s != reinterpret_cast<char*>(-1) && *s;
}

// The terminal takes RGB values for colours (ncurses reads RGB as a flag, number or string).
bool takes_rgb()
{
    return tigetflag(const_cast<char*>("RGB")) > 0 || tigetnum(const_cast<char*>("RGB")) > 0 ||
           has_capability("RGB") || COLORS >= 0x1000000;
}

// A PC colour's RGB value as this terminal draws it. Some direct types keep the values below
// 16 or 256 as palette indexes: a value there that is not black gets 1 in its red, which
// nobody can see, so that it is drawn as RGB too.
int rgb_colour(int rgb)
{
    const char* setaf = tigetstr(const_cast<char*>("setaf"));
    if (rgb == 0 || !setaf || setaf == reinterpret_cast<char*>(-1)) return rgb;
    const char* drawn = tiparm(setaf, rgb);
    const bool as_rgb = drawn && (std::strstr(drawn, "38;2;") || std::strstr(drawn, "38:2:"));
    return as_rgb ? rgb : rgb | 0x010000;
}

void set_up_colours()
{
    colour_mode = ColourMode::monochrome;
    adapter = 7;
    if (!has_colors() || start_color() == ERR) return;
    if (takes_rgb() && COLOR_PAIRS > last_pair(ColourMode::direct)) {
        colour_mode = ColourMode::direct;
    } else if (COLORS >= 16 && COLOR_PAIRS > last_pair(ColourMode::colour16)) {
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
        if (!pair_colours(pair, colour_mode, fg, bg)) continue;
        if (colour_mode == ColourMode::direct) init_extended_pair(pair, rgb_colour(fg), rgb_colour(bg));
        else init_pair(static_cast<short>(pair), static_cast<short>(fg), static_cast<short>(bg));
    }
}

// The keys the current terminal description names. The keypad's corners and centre (ka1 to
// kc3) are left out: they are its digits, which the keypad's own forms give as digits; so
// are kf13 and up, whose meaning differs from one terminal type to the next.
std::vector<KeyString> current_described_keys()
{
    static constexpr struct {
        const char* name;
        Key key;
        int modifiers;
    } plain[] = {
        {"kcuu1", Key::up, 0},       {"kcud1", Key::down, 0},   {"kcub1", Key::left, 0},
        {"kcuf1", Key::right, 0},    {"khome", Key::home, 0},   {"kend", Key::end, 0},
        {"kpp", Key::page_up, 0},    {"knp", Key::page_down, 0}, {"kich1", Key::insert, 0},
        {"kdch1", Key::del, 0},      {"kcbt", Key::tab_key, mod_shift}, {"kent", Key::enter, 0},
        {"kbeg", Key::centre, 0},    {"kfnd", Key::home, 0},    {"kslt", Key::end, 0},
        {"kri", Key::up, mod_shift}, {"kind", Key::down, mod_shift},
    };
    // xterm's names of the modified keys: kUP (Shift+Up), kUP3 (Alt+Up) and so on.
    static constexpr struct {
        const char* name;
        Key key;
    } modified[] = {{"UP", Key::up},    {"DN", Key::down},       {"LFT", Key::left},      {"RIT", Key::right},
                    {"HOM", Key::home}, {"END", Key::end},       {"PRV", Key::page_up},   {"NXT", Key::page_down},
                    {"IC", Key::insert}, {"DC", Key::del}};
    static constexpr int suffix_modifiers[8] = {mod_shift, 0, mod_shift, mod_alt, mod_shift | mod_alt,
                                                mod_ctrl, mod_ctrl | mod_shift, mod_ctrl | mod_alt};
    std::vector<KeyString> keys;
    const auto take = [&](const char* name, TerminalKey key) {
        const char* s = tigetstr(const_cast<char*>(name));
        if (s && s != reinterpret_cast<char*>(-1) && s[0] == '\033' && s[1]) keys.push_back({s, key});
    };
    for (const auto& c : plain) take(c.name, {c.key, 0, c.modifiers});
    char name[16];
    for (int n = 1; n <= 12; ++n) {
        std::snprintf(name, sizeof name, "kf%d", n);
        take(name, {static_cast<Key>(static_cast<int>(Key::f1) + n - 1), 0, 0});
    }
    for (const auto& m : modified)
        for (int suffix = 0; suffix < 8; ++suffix) {
            if (suffix == 1) continue;
            if (suffix == 0) std::snprintf(name, sizeof name, "k%s", m.name);
            else std::snprintf(name, sizeof name, "k%s%d", m.name, suffix);
            take(name, {m.key, 0, suffix_modifiers[suffix]});
        }
    return keys;
}

// Checks the terminal type before anything is sent to the terminal: unknown types and types
// that cannot place the cursor are refused.
bool terminal_type_usable(const char* term, std::string& error)
{
    int status = 0;
    if (setupterm(term, tty_fd, &status) != OK) {
        error = std::string("cannot use the terminal type \"") + term + "\"";
        constexpr const char* common = "xterm-256color";
        if (std::strcmp(term, common) != 0 && setupterm(common, tty_fd, &status) == OK) {
            del_curterm(cur_term);
            error += std::string("\ntry TERM=") + common;
        }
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
            const std::vector<std::string> notice = size_notice_lines(COLS, LINES);
            for (std::size_t row = 0; row < notice.size(); ++row)
                mvaddstr(static_cast<int>(row), 0, notice[row].c_str()); // the last cell reports an error, drawn all the same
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

// Decodes what has been read, as long as the queue has room for what one unit gives; when it
// has not, the rest waits (here, then in the terminal) until get_key has made room.
// delay_passed: nothing has arrived within the Esc delay, so an unfinished unit is decided.
bool decode_input(Display& d, bool delay_passed)
{
    for (;;) {
        if (!key_queue.ask_for_room(max_decoded_bytes)) {
            waiting_for_room = true;
            return true;
        }
        waiting_for_room = false;
        DecodedKeys keys;
        if (!key_decoder.next(keys, delay_passed)) return true;
        if (!deliver(d, keys)) return false;
    }
}

// Reads what the terminal has (poll saw it ready, so this does not wait) into the decoder.
bool read_input(Display& d)
{
    char bytes[KeyDecoder::capacity];
    const std::size_t room = key_decoder.room();
    if (room == 0) return decode_input(d, false);
    const ssize_t got = ::read(tty_fd, bytes, room);
    if (got > 0) {
        key_decoder.push(std::string_view(bytes, static_cast<std::size_t>(got)));
        last_input = std::chrono::steady_clock::now();
    }
    return decode_input(d, false);
}

// The time left until an unfinished unit is decided; none while nothing is unfinished.
std::optional<std::chrono::steady_clock::duration> escape_wait()
{
    if (!key_decoder.pending() || waiting_for_room) return std::nullopt;
    return std::max(last_input + escape_delay - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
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
        if (waiting_for_room && key_queue.room() >= max_decoded_bytes && !decode_input(d, false)) return;
        // The Esc delay decides an unfinished unit only once the terminal has nothing more: bytes
        // left there while the queue was full may be its rest.
        if (const auto wait = escape_wait(); wait && *wait == std::chrono::steady_clock::duration::zero()) {
            pollfd tty{tty_fd, POLLIN, 0};
            const bool more = ::poll(&tty, 1, 0) > 0 && (tty.revents & POLLIN);
            if (!(more ? read_input(d) : decode_input(d, true))) return;
        }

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

        if (const auto wait = escape_wait()) {
            const int wait_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*wait).count());
            if (timeout_ms < 0 || wait_ms < timeout_ms) timeout_ms = wait_ms;
        }
        const bool take_input = !waiting_for_room && key_decoder.room() > 0;
        pollfd fds[2] = {{tty_fd, static_cast<short>(take_input ? POLLIN : 0), 0}, {guard::wake_fd(), POLLIN, 0}};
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
    // The keypad's application mode; the input itself is read from the tty and decoded here,
    // never through ncurses.
    keypad(stdscr, TRUE);
    typeahead(-1);
    escape_delay = std::chrono::milliseconds(escape_delay_ms(std::getenv("ESCDELAY")));
    set_up_colours();
    glyphs = build_glyph_table(utf8, glyph_width);
    linux_console = std::strncmp(term, "linux", 5) == 0;
    key_decoder = KeyDecoder({current_described_keys(), utf8, linux_console ? console_modifiers : nullptr});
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

std::vector<KeyString> described_keys(const char* term)
{
    TERMINAL* const previous = cur_term;
    int status = 0;
    std::vector<KeyString> keys;
    if (setupterm(term, STDERR_FILENO, &status) == OK) {
        keys = current_described_keys();
        del_curterm(cur_term);
    }
    set_curterm(previous);
    return keys;
}

} // namespace platform::terminal
