// A terminal for end-to-end tests: runs an executable in a pseudo-terminal, feeds its output
// into libvterm, sends keys encoded as a terminal encodes them, and reads the screen back.
#pragma once

#include <vterm.h>

#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Paths of the build and source trees the tests were configured with.
std::string build_path(std::string_view relative); // e.g. build_path("vx420dg-sim")
std::string source_path(std::string_view relative);

struct Launch {
    std::vector<std::string> argv; // argv[0] is a path, or a name looked up in PATH
    int columns = 80;
    int rows = 25;
    std::string term = "xterm-256color";
    std::string lang = "C.UTF-8"; // LC_ALL and every LC_* are removed, so LANG decides
    std::string cwd{};            // empty: the test's own working directory
    // Set or override in the child's environment (after TERM and LANG, so they can override
    // those too). ASAN_OPTIONS/UBSAN_OPTIONS default to log files under VX420_SANITIZER_LOGS.
    std::vector<std::pair<std::string, std::string>> env{};
    std::vector<std::string> unset_env{}; // removed from the child's environment
    bool terminal_utf8 = true;            // the emulated terminal decodes UTF-8
};

// One screen cell. Colours are ANSI indexes 0-255 as the program selected them, -1 for the
// terminal's default colour, -2 for a direct RGB colour.
struct Cell {
    std::string text = " "; // the cell's character(s) as UTF-8; an empty cell is " "
    char32_t ch = U' ';     // the first character
    int width = 1;
    int fg = -1;
    int bg = -1;
    int fg_rgb = -1; // 0xRRGGBB where fg is -2
    int bg_rgb = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool underline = false;

    int pc_fg() const; // fg as a PC colour number 0-15 (-1 default, -2 other)
    int pc_bg() const;
};

// ANSI colour index 0-15 to PC colour number 0-15 (bits 0 and 2 swapped); others unchanged.
int pc_colour(int ansi);
int ansi_colour(int pc);

struct ExitStatus {
    bool exited = false; // true: ended with exit code `code`; false: killed by `signal`
    int code = -1;
    int signal = 0;
    int raw = 0; // as waitpid reported it
    bool operator==(const ExitStatus&) const = default;
};
std::string describe(const ExitStatus& status); // "exit 0", "signal 15"

class PtyTerminal {
public:
    PtyTerminal();
    ~PtyTerminal(); // kills a child still running (SIGKILL) and reaps it
    PtyTerminal(const PtyTerminal&) = delete;
    PtyTerminal& operator=(const PtyTerminal&) = delete;

    // Starts the child on a new pty of the launch's size. False (with a reason) if the pty
    // or the process cannot be made; an executable that cannot run exits with status 127.
    bool start(const Launch& launch, std::string* error = nullptr);

    // Input, written to the pty at once.
    void send_bytes(std::string_view bytes);
    void send_key(VTermKey key, VTermModifier mod = VTERM_MOD_NONE); // Up, F1 = VTERM_KEY_FUNCTION(1)
    void send_char(uint32_t ch, VTermModifier mod = VTERM_MOD_NONE); // 'c' + CTRL is 0x03
    void send_text(std::string_view ascii);                          // one send_char per byte

    // Waits until cond() holds, re-checking after every chunk of output, at most `deadline`.
    // Gives up early when the child has ended and its output has stopped. cond() may call
    // the screen readers below.
    bool wait_for(const std::function<bool()>& cond, milliseconds deadline);
    // As wait_for, then until the output pauses for 10 ms (within the deadline): a program
    // writes a frame in many small writes, so the rest of the frame is there too.
    bool wait_for_frame(const std::function<bool()>& cond, milliseconds deadline);
    // wait_for_frame for a text at a place.
    bool wait_for_text(int column, int row, std::string_view utf8, milliseconds deadline);
    // Waits until no output arrived for `quiet`, counted from this call at the earliest (so
    // after a key it waits for the key's effect to pass), at most `deadline`.
    bool wait_quiet(milliseconds quiet, milliseconds deadline);

    // The screen, 1-based (column 1..columns, row 1..rows), as the program left it so far.
    std::string text(int column, int row, int length) const; // UTF-8
    std::string row_text(int row) const;                     // the whole row, trailing blanks kept
    Cell cell(int column, int row) const;
    int cursor_column() const;
    int cursor_row() const;
    bool cursor_visible() const;
    bool on_alternate_screen() const;
    std::string dump() const;                // the whole screen with row numbers and a ruler
    std::string dump_colours(int row) const; // per cell "fg/bg" of one row, for failures

    // Changes the pty size (the child gets SIGWINCH) and the emulated screen's.
    void resize(int columns, int rows);
    // Closes the terminal's side of the pty, as closing a terminal window does: the child's
    // tty is hung up. Keys can no longer be sent, and the modes no longer read.
    void hang_up();

    // Waits for the child's end, then for its last output. False if it is still running.
    bool wait_exit(ExitStatus* status, milliseconds deadline);
    bool running() const;
    void kill(int sig);
    pid_t pid() const { return pid_; }

    // The pty's modes now (also after the child ended), and as they were before it started.
    termios modes() const;
    termios initial_modes() const { return initial_modes_; }

    // Raw figures for benchmarks.
    std::uint64_t bytes_read() const { return bytes_read_.load(); }
    std::uint64_t chunks_read() const { return chunks_read_.load(); }
    Clock::time_point start_time() const { return start_time_; }
    Clock::time_point last_output_time() const; // when the latest chunk was fed to the screen
    std::string raw_output() const;             // every byte read so far (the first 4 MiB), for failures

private:
    void reader_loop();
    void feed(const char* bytes, size_t length); // with mutex_ held
    void flush_terminal_output();                // with mutex_ held: keys and replies to the pty
    void write_all(std::string_view bytes);
    bool drain_master(); // with mutex_ held; false when nothing was read
    static void on_output(const char* s, size_t len, void* user);
    static int on_termprop(VTermProp prop, VTermValue* value, void* user);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    std::string pending_output_;
    std::string raw_output_;
    bool alternate_ = false;
    bool cursor_visible_ = true;

    int master_ = -1;
    int placeholder_ = -1; // after hang_up: keeps the pipe behind master_'s number quiet
    int slave_ = -1;       // held open so the modes and late output survive the child
    int wake_[2] = {-1, -1};
    pid_t pid_ = -1;
    int columns_ = 80;
    int rows_ = 25;
    termios initial_modes_{};
    std::thread reader_;
    bool stop_ = false;
    std::uint64_t events_ = 0; // output chunks and the child's end, for waiters
    bool exited_ = false;
    ExitStatus exit_status_;
    Clock::time_point exit_time_{};
    Clock::time_point start_time_{};
    Clock::time_point last_output_{};
    std::atomic<std::uint64_t> bytes_read_{0};
    std::atomic<std::uint64_t> chunks_read_{0};
};

} // namespace testing_support
