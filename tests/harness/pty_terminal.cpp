// The pseudo-terminal side of the end-to-end harness: the child's process and pty, a reader
// thread that drains the pty into libvterm, and the keys written back as a terminal sends them.
#include "harness/pty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

// Starting a child builds the emulator, opens the pty and forks; from then on one reader thread
// pumps output into libvterm, answers the program's queries and reaps the child. Screen, exit
// state and counters are shared with the test's thread under mutex_, and each batch of output or
// the child's end raises events_ and signals changed_. The waiting methods sleep on that signal
// and look again, while keys travel the other way through libvterm's encoder or straight to the
// pty. Columns and rows count from 1, whereas libvterm counts from 0.
extern char** environ;

namespace testing_support {

namespace {

// Serialises pty creation and fork, so no other harness's descriptors leak into a child
// between openpty and FD_CLOEXEC.
std::mutex fork_mutex;

// openpty has no close-on-exec flag of its own, unlike pipe2, so it is added afterwards;
// fork_mutex covers the gap.
void set_cloexec(int fd) { fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC); }

// execve does no PATH search, so it happens here, before the fork, where allocating is still
// allowed. An empty entry means the current directory: "/a::/b" tries /a, then ".", then /b. If
// nothing matches, the bare name is returned and the failure shows up as the child's exit status
// 127.
std::string resolve_executable(const std::string& name)
{
    if (name.find('/') != std::string::npos) return name;
    const char* path = getenv("PATH");
    std::string_view dirs = path ? path : "/usr/bin:/bin";
    while (!dirs.empty()) {
        size_t colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return name;
}

bool is_locale_variable(std::string_view name)
{
    return name == "LC_ALL" || name.starts_with("LC_") || name == "LANG" || name == "LANGUAGE";
}

// Later steps override earlier ones: the inherited variables, then the harness's settings, then
// launch.env, and finally launch.unset_env, which can remove even a variable set just before.
std::vector<std::string> child_environment(const Launch& launch)
{
    std::vector<std::pair<std::string, std::string>> vars;
    for (char** e = environ; *e; ++e) {
        std::string_view entry = *e;
        size_t eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        vars.emplace_back(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    // Replaces in place, so a name never gets a second entry that the child might read instead.
    auto set = [&](const std::string& name, const std::string& value) {
        for (auto& v : vars)
            if (v.first == name) {
                v.second = value;
                return;
            }
        vars.emplace_back(name, value);
    };
    auto unset = [&](std::string_view name) { std::erase_if(vars, [&](const auto& v) { return v.first == name; }); };
    // These would let the developer's own terminal steer the test: COLUMNS and LINES can override
    // the pty's size in curses programs, and ESCDELAY changes how long a lone Esc is held back.
    std::erase_if(vars, [](const auto& v) {
        return is_locale_variable(v.first) || v.first == "COLUMNS" || v.first == "LINES" || v.first == "TMUX" ||
               v.first == "TMUX_PANE" || v.first == "ESCDELAY";
    });
    set("TERM", launch.term);
    if (!launch.lang.empty()) set("LANG", launch.lang);
    // The child's stderr is the pty, so sanitizer reports go to files; otherwise they would be
    // painted over the screen under test.
    const std::string logs = VX420_SANITIZER_LOGS;
    set("ASAN_OPTIONS", "log_path=" + logs + "/asan:abort_on_error=0");
    set("UBSAN_OPTIONS", "log_path=" + logs + "/ubsan:print_stacktrace=1");
    for (const auto& [name, value] : launch.env) set(name, value);
    for (const auto& name : launch.unset_env) unset(name);
    std::vector<std::string> out;
    out.reserve(vars.size());
    for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
    return out;
}

// Encodes one code point in one to four bytes, six bits to each continuation byte. U+250C takes
// the three-byte branch and becomes E2 94 8C.
void append_utf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Returns a palette index, -1 for the terminal's default colour or -2 for a direct RGB colour. The
// default is tested first because libvterm marks it with a flag beside the colour's type, so a
// default colour would also pass as indexed or RGB.
int colour_index(const VTermColor& c, bool foreground)
{
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
    if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
    return -2;
}

int colour_rgb(const VTermColor& c)
{
    if (!VTERM_COLOR_IS_RGB(&c)) return -1;
    return c.rgb.red << 16 | c.rgb.green << 8 | c.rgb.blue;
}

} // namespace

std::string build_path(std::string_view relative) { return std::string(VX420_BUILD_DIR) + "/" + std::string(relative); }
std::string source_path(std::string_view relative)
{
    return std::string(VX420_SOURCE_DIR) + "/" + std::string(relative);
}

// ANSI has red in bit 0 and blue in bit 2, the PC palette the reverse, so the two bits change
// places while green (bit 1) and brightness (bit 3) stay. ANSI 1, red, becomes 4, and 9 becomes
// 12. Values outside 0 to 15 pass through, which keeps the markers -1 and -2 intact.
int pc_colour(int ansi)
{
    if (ansi < 0 || ansi > 15) return ansi;
    return (ansi & 0b1010) | ((ansi & 1) << 2) | ((ansi >> 2) & 1);
}
int ansi_colour(int pc) { return pc_colour(pc); } // the swap is its own inverse

// Palette entries above 15 have no PC equivalent and are reported as -2, like RGB colours.
int Cell::pc_fg() const { return fg > 15 ? -2 : pc_colour(fg); }
int Cell::pc_bg() const { return bg > 15 ? -2 : pc_colour(bg); }

std::string describe(const ExitStatus& s)
{
    return s.exited ? "exit " + std::to_string(s.code) : "signal " + std::to_string(s.signal);
}

PtyTerminal::PtyTerminal() = default;

// The order matters: the reader thread is what reaps the child, so it must still run during
// wait_exit, and it uses the descriptors and vt_, so it must be joined before they are released.
PtyTerminal::~PtyTerminal()
{
    if (pid_ > 0) {
        bool running;
        {
            std::lock_guard lock(mutex_);
            running = !exited_;
        }
        if (running) ::kill(pid_, SIGKILL);
        ExitStatus ignored;
        wait_exit(&ignored, milliseconds(5000));
    }
    if (reader_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        // Once the child has ended the reader polls without a timeout, so setting stop_ alone
        // would leave it asleep; the byte wakes it.
        char b = 0;
        if (write(wake_[1], &b, 1) < 0) {}
        reader_.join();
    }
    for (int fd : {master_, slave_, wake_[0], wake_[1], placeholder_})
        if (fd >= 0) close(fd);
    if (vt_) vterm_free(vt_);
}

// libvterm calls this while it handles input, when the reader already holds mutex_, so it must not
// take the lock itself.
int PtyTerminal::on_termprop(VTermProp prop, VTermValue* value, void* user)
{
    auto* self = static_cast<PtyTerminal*>(user);
    if (prop == VTERM_PROP_ALTSCREEN) self->alternate_ = value->boolean;
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = value->boolean;
    return 1;
}

// True means only that the fork succeeded; a command that cannot be run is seen later as exit
// status 127. After a failure, whatever was already created stays in the members for the
// destructor to release.
bool PtyTerminal::start(const Launch& launch, std::string* error)
{
    auto fail = [&](std::string why) {
        if (error) *error = why + (errno ? std::string(": ") + strerror(errno) : "");
        return false;
    };
    if (pid_ > 0) return fail("already started");
    if (launch.argv.empty()) return fail("no command");
    columns_ = launch.columns;
    rows_ = launch.rows;

    vt_ = vterm_new(rows_, columns_);
    vterm_set_utf8(vt_, launch.terminal_utf8 ? 1 : 0);
    vterm_output_set_callback(vt_, &PtyTerminal::on_output, this);
    screen_ = vterm_obtain_screen(vt_);
    // libvterm keeps the pointer rather than a copy, so the table has to outlive every terminal.
    static const VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks c{};
        c.settermprop = &PtyTerminal::on_termprop;
        return c;
    }();
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    // Without this libvterm's screen layer ignores a program's switch to the alternate screen.
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);

    const std::string path = resolve_executable(launch.argv[0]);
    std::vector<std::string> env = child_environment(launch);
    // These arrays only borrow the strings of launch.argv and env, which must stay unchanged until
    // the fork. They are built now because the child may not allocate.
    std::vector<char*> argv_c, env_c;
    for (const auto& a : launch.argv) argv_c.push_back(const_cast<char*>(a.c_str()));
    argv_c.push_back(nullptr);
    for (auto& e : env) env_c.push_back(e.data());
    env_c.push_back(nullptr);
    const char* cwd = launch.cwd.empty() ? nullptr : launch.cwd.c_str();

    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows_);
    size.ws_col = static_cast<unsigned short>(columns_);

    std::lock_guard fork_lock(fork_mutex);
    // fail() appends the text of errno, so an old value must not be left to mislead.
    errno = 0;
    if (pipe2(wake_, O_CLOEXEC) != 0) return fail("pipe");
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return fail("openpty");
    set_cloexec(master_);
    set_cloexec(slave_);
    // Taken before the fork, so these are the modes as they were before the child could change
    // them.
    tcgetattr(slave_, &initial_modes_);
    start_time_ = Clock::now();
    last_output_ = start_time_;
    pid_ = fork();
    if (pid_ < 0) return fail("fork");
    if (pid_ == 0) {
        // Only async-signal-safe calls from here to exec.
        close(master_);
        // Makes the pty the child's controlling terminal and its stdin, stdout and stderr. Status
        // 126 marks a failure here, 127 one of chdir or execve.
        if (login_tty(slave_) != 0) _exit(126);
        sigset_t all;
        // The set is empty despite its name, so nothing is blocked. The signal mask and ignored
        // signals survive exec, and the child must not inherit those of the test runner.
        sigemptyset(&all);
        sigprocmask(SIG_SETMASK, &all, nullptr);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD, SIGWINCH, SIGTSTP, SIGTTOU, SIGTTIN})
            signal(sig, SIG_DFL);
        if (cwd && chdir(cwd) != 0) _exit(127);
        execve(path.c_str(), argv_c.data(), env_c.data());
        _exit(127);
    }
    // drain_master reads until nothing is left while mutex_ is held; a blocking read would stall
    // there and lock out every other method.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    reader_ = std::thread([this] { reader_loop(); });
    return true;
}

// Only collects the bytes, since libvterm calls it in the middle of its own work;
// flush_terminal_output sends them once that call has returned.
void PtyTerminal::on_output(const char* s, size_t len, void* user)
{
    static_cast<PtyTerminal*>(user)->pending_output_.append(s, len);
}

// Callers hold mutex_, so the bytes of one key or reply are not mixed with another's. A short
// write continues with the remainder, and a full pty is given one second to make room.
void PtyTerminal::write_all(std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{master_, POLLOUT, 0};
            if (poll(&p, 1, 1000) <= 0) return; // the child stopped reading: drop the rest
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;
        }
    }
}

void PtyTerminal::flush_terminal_output()
{
    if (pending_output_.empty()) return;
    std::string out;
    // Emptied before writing, so nothing is sent twice if write_all gives up early.
    out.swap(pending_output_);
    write_all(out);
}

// Bypasses libvterm, for sequences its keyboard encoder would not produce.
void PtyTerminal::send_bytes(std::string_view bytes)
{
    if (master_ < 0) return;
    std::lock_guard lock(mutex_);
    write_all(bytes);
}

// libvterm picks the sequence by the modes the program has set, for example ESC [ A or ESC O A for
// Up, and hands it to on_output; the flush then writes it to the child.
void PtyTerminal::send_key(VTermKey key, VTermModifier mod)
{
    if (!vt_) return;
    std::lock_guard lock(mutex_);
    vterm_keyboard_key(vt_, key, mod);
    flush_terminal_output();
}

void PtyTerminal::send_char(uint32_t ch, VTermModifier mod)
{
    if (!vt_) return;
    std::lock_guard lock(mutex_);
    vterm_keyboard_unichar(vt_, ch, mod);
    flush_terminal_output();
}

void PtyTerminal::send_text(std::string_view ascii)
{
    // The cast keeps bytes above 0x7F from turning into huge code points through sign extension.
    for (char c : ascii) send_char(static_cast<unsigned char>(c));
}

// Runs with mutex_ held. The raw log stops growing at 4 MiB, and the size test also keeps the
// subtraction from wrapping below zero; the emulator still receives every byte.
void PtyTerminal::feed(const char* bytes, size_t length)
{
    if (raw_output_.size() < (4u << 20)) raw_output_.append(bytes, std::min(length, (4u << 20) - raw_output_.size()));
    vterm_input_write(vt_, bytes, length);
    vterm_screen_flush_damage(screen_);
    flush_terminal_output(); // replies to the program's queries (cursor position, attributes)
    bytes_read_ += length;
    ++chunks_read_;
    last_output_ = Clock::now();
}

// Needs mutex_ held; returns whether anything was read.
bool PtyTerminal::drain_master()
{
    char buffer[16384];
    bool any = false;
    for (;;) {
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) {
            feed(buffer, static_cast<size_t>(n));
            any = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return any; // EAGAIN: drained for now; EIO cannot happen while slave_ is open
    }
}

// slave_ stays open in this process, so the child's end causes no hang-up on master_; waitpid has
// to discover it, hence the 10 ms polling. poll runs without the lock, so that tests can read the
// screen and send keys meanwhile.
void PtyTerminal::reader_loop()
{
    for (;;) {
        bool exited;
        {
            std::lock_guard lock(mutex_);
            if (stop_) return;
            exited = exited_;
        }
        pollfd fds[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // While the child runs, look at its state every 10 ms; output wakes us at once.
        int ready = poll(fds, 2, exited ? -1 : 10);
        if (ready < 0 && errno != EINTR) return;
        if (fds[1].revents & POLLIN) {
            char b[16];
            if (read(wake_[0], b, sizeof b) < 0) {}
        }
        std::unique_lock lock(mutex_);
        if (stop_) return;
        bool any = (fds[0].revents & POLLIN) ? drain_master() : false;
        if (!exited_) {
            int raw = 0;
            if (waitpid(pid_, &raw, WNOHANG) == pid_) {
                // The child may have written between the first drain and its end, so the pty is
                // emptied again before exited_ becomes visible to waiters.
                any = drain_master() || any;
                exited_ = true;
                exit_time_ = Clock::now();
                exit_status_.raw = raw;
                exit_status_.exited = WIFEXITED(raw);
                exit_status_.code = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
                exit_status_.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
                any = true;
            }
        }
        if (any) ++events_;
        lock.unlock();
        if (any) changed_.notify_all();
    }
}

// Rechecks cond after each event until the deadline. If the child has ended, it gives up sooner,
// after 100 ms of silence: with the exit at 0 ms and the last output at 20 ms, cond gets its final
// check at about 120 ms.
bool PtyTerminal::wait_for(const std::function<bool()>& cond, milliseconds deadline)
{
    const auto end = Clock::now() + deadline;
    // After the child's end, its last output may still be on its way through the pty.
    constexpr auto settle = milliseconds(100);
    for (;;) {
        uint64_t seen;
        {
            std::lock_guard lock(mutex_);
            // Read before cond runs, so output that arrives between the check and the wait changes
            // events_ and is not missed.
            seen = events_;
        }
        // Called without the lock, because cond usually reads the screen through text() or cell(),
        // which take mutex_ themselves.
        if (cond()) return true;
        std::unique_lock lock(mutex_);
        auto now = Clock::now();
        if (now >= end) return false;
        auto until = end;
        if (exited_) {
            auto quiet_since = std::max(exit_time_, last_output_);
            if (now - quiet_since >= settle) {
                lock.unlock();
                return cond();
            }
            until = std::min(end, quiet_since + settle);
        }
        changed_.wait_until(lock, until, [&] { return events_ != seen || stop_; });
        if (stop_) return false;
    }
}

bool PtyTerminal::wait_for_text(int column, int row, std::string_view utf8, milliseconds deadline)
{
    // Counts code points by skipping continuation bytes and takes each as one column: "▄ ▄" is 7
    // bytes but 3 columns.
    const int length =
        static_cast<int>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    return wait_for_frame([&] { return text(column, row, length) == utf8; }, deadline);
}

// A match can occur halfway through a redraw, so this then waits for 10 ms without output to let
// the rest arrive. That wait stays within the deadline and does not affect the result.
bool PtyTerminal::wait_for_frame(const std::function<bool()>& cond, milliseconds deadline)
{
    const auto end = Clock::now() + deadline;
    if (!wait_for(cond, deadline)) return false;
    const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now());
    if (left > milliseconds(0)) wait_quiet(milliseconds(10), left);
    return true;
}

bool PtyTerminal::wait_quiet(milliseconds quiet, milliseconds deadline)
{
    const auto from = Clock::now();
    const auto end = from + deadline;
    std::unique_lock lock(mutex_);
    for (;;) {
        auto now = Clock::now();
        // Silence counts from the call at the earliest, so a terminal that has long been idle is
        // still watched for the full period. New output moves last_output_ and thereby the target,
        // which is why it is computed afresh on each pass.
        auto quiet_until = std::max(last_output_, from) + quiet;
        if (now >= quiet_until) return true;
        if (now >= end) return false;
        changed_.wait_until(lock, std::min(end, quiet_until));
    }
}

// A position outside the screen, or a terminal not yet started, yields a default Cell instead of
// an error.
Cell PtyTerminal::cell(int column, int row) const
{
    Cell out;
    std::lock_guard lock(mutex_);
    if (!screen_ || column < 1 || row < 1 || column > columns_ || row > rows_) return out;
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
    // 0 is an empty cell and 0xFFFFFFFF is libvterm's mark for the second column of a wide glyph;
    // both keep the Cell's default text.
    if (c.chars[0] != 0 && c.chars[0] != 0xFFFFFFFFu) {
        out.text.clear();
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i) append_utf8(out.text, c.chars[i]);
        out.ch = c.chars[0];
    }
    out.width = c.width;
    out.fg = colour_index(c.fg, true);
    out.bg = colour_index(c.bg, false);
    if (out.fg == -2) out.fg_rgb = colour_rgb(c.fg);
    if (out.bg == -2) out.bg_rgb = colour_rgb(c.bg);
    out.bold = c.attrs.bold;
    out.blink = c.attrs.blink;
    out.reverse = c.attrs.reverse;
    out.underline = c.attrs.underline != VTERM_UNDERLINE_OFF;
    return out;
}

// Stops at the right margin, so the result can cover fewer columns than asked for. Each cell is
// read under its own lock.
std::string PtyTerminal::text(int column, int row, int length) const
{
    std::string out;
    for (int i = 0; i < length; ++i) {
        if (column + i > columns_) break;
        Cell c = cell(column + i, row);
        if (c.width == 0 && c.text == " " && i > 0) continue; // the right half of a wide glyph
        out += c.text;
    }
    return out;
}

std::string PtyTerminal::row_text(int row) const { return text(1, row, columns_); }

int PtyTerminal::cursor_column() const
{
    std::lock_guard lock(mutex_);
    VTermPos pos{};
    if (vt_) vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col + 1;
}

int PtyTerminal::cursor_row() const
{
    std::lock_guard lock(mutex_);
    VTermPos pos{};
    if (vt_) vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row + 1;
}

bool PtyTerminal::cursor_visible() const
{
    std::lock_guard lock(mutex_);
    return cursor_visible_;
}

bool PtyTerminal::on_alternate_screen() const
{
    std::lock_guard lock(mutex_);
    return alternate_;
}

std::string PtyTerminal::dump() const
{
    std::string out = "    ";
    // Prints the tens digit above every tenth column, so column 40 gets a 4.
    for (int c = 1; c <= columns_; ++c) out += c % 10 == 0 ? static_cast<char>('0' + (c / 10) % 10) : ' ';
    out += "\n    ";
    for (int c = 1; c <= columns_; ++c) out += static_cast<char>('0' + c % 10);
    out += "\n";
    for (int r = 1; r <= rows_; ++r) {
        char label[16];
        snprintf(label, sizeof label, "%2d |", r);
        out += label + row_text(r) + "|\n";
    }
    out += "cursor " + std::to_string(cursor_column()) + "," + std::to_string(cursor_row()) + ", " +
           std::to_string(bytes_read()) + " bytes read";
    // Locked only here, since row_text() and the cursor methods above take mutex_ for themselves.
    std::lock_guard lock(mutex_);
    if (exited_) out += ", child ended: " + describe(exit_status_);
    return out + "\n";
}

// Each cell reads column:text=fg/bg plus attribute letters, so a bold white A on blue in column 1
// is "1:A=15/4b" when the white is the bright one; -1 stands for a default colour.
std::string PtyTerminal::dump_colours(int row) const
{
    std::string out = "row " + std::to_string(row) + " fg/bg (ANSI):";
    for (int c = 1; c <= columns_; ++c) {
        Cell cl = cell(c, row);
        out += " " + std::to_string(c) + ":" + cl.text + "=" + std::to_string(cl.fg) + "/" + std::to_string(cl.bg);
        if (cl.bold) out += "b";
        if (cl.reverse) out += "r";
        if (cl.blink) out += "k";
        if (cl.underline) out += "u";
    }
    return out;
}

// The emulator changes size before the pty does. Setting the pty's size makes the kernel send
// SIGWINCH, and the lock keeps the redraw that follows from being fed in before both agree.
void PtyTerminal::resize(int columns, int rows)
{
    std::lock_guard lock(mutex_);
    if (!vt_) return;
    columns_ = columns;
    rows_ = rows;
    vterm_set_size(vt_, rows, columns);
    vterm_screen_flush_damage(screen_);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &size);
}

// Waits for the reader thread to reap the child and does not call waitpid itself. Returns false if
// no child was started or the deadline passes first; status may be null.
bool PtyTerminal::wait_exit(ExitStatus* status, milliseconds deadline)
{
    if (pid_ <= 0) return false;
    const auto end = Clock::now() + deadline;
    std::unique_lock lock(mutex_);
    if (!changed_.wait_until(lock, end, [&] { return exited_; })) return false;
    // Let the child's last output through, so the screen shows what it left.
    constexpr auto settle = milliseconds(50);
    // Each late piece of output restarts the 50 ms, but never beyond the deadline, and the result
    // is true either way.
    while (Clock::now() < std::max(exit_time_, last_output_) + settle && Clock::now() < end)
        changed_.wait_until(lock, std::min(end, std::max(exit_time_, last_output_) + settle));
    if (status) *status = exit_status_;
    return true;
}

bool PtyTerminal::running() const
{
    std::lock_guard lock(mutex_);
    return pid_ > 0 && !exited_;
}

// Makes the child see its terminal vanish, as when a window is closed: dup2 closes the pty's
// master while the descriptor number stays valid for the reader. A second call does nothing,
// because placeholder_ is already set.
void PtyTerminal::hang_up()
{
    std::lock_guard lock(mutex_);
    int quiet[2];
    // Non-blocking, because drain_master also reads this descriptor after the child ends and would
    // otherwise hang with mutex_ held.
    if (master_ < 0 || placeholder_ >= 0 || pipe2(quiet, O_CLOEXEC | O_NONBLOCK) != 0) return;
    // The reader keeps polling the same number; an empty pipe never wakes it.
    dup2(quiet[0], master_);
    close(quiet[0]);
    // The write end must stay open, or poll would report a hang-up on the pipe continuously.
    placeholder_ = quiet[1];
}

void PtyTerminal::kill(int sig)
{
    std::lock_guard lock(mutex_);
    // The reader reaps the child and sets exited_ under the same lock, so the pid cannot have
    // passed to another process here.
    if (pid_ > 0 && !exited_) ::kill(pid_, sig);
}

// Both ends of a pty share one set of modes, so the master shows what the child has set. The
// result is all zeros if there is no pty to ask.
termios PtyTerminal::modes() const
{
    termios t{};
    if (master_ >= 0) tcgetattr(master_, &t);
    return t;
}

std::string PtyTerminal::raw_output() const
{
    std::lock_guard lock(mutex_);
    return raw_output_;
}

Clock::time_point PtyTerminal::last_output_time() const
{
    std::lock_guard lock(mutex_);
    return last_output_;
}

} // namespace testing_support
