// The tmux side of the end-to-end harness: tmux commands run without a shell against a
// private server, the pane captured as text.
#include "harness/tmux_session.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

// Drives a program inside a detached tmux session and reads its screen and exit status back. Each
// action becomes an argument vector that a private helper prefixes with the socket and
// configuration options, and one spawn-and-collect function runs it to completion. The screen is
// polled as fresh captures, while the exit status travels through a file in /tmp that a wrapping
// shell writes. Starting has to come first, because it sets the paths that the waits and the
// destructor use.
extern char** environ;

namespace testing_support {

namespace {

// Atomic, so sessions made on different threads still get distinct numbers.
std::atomic<int> session_counter{0};

// Code points [column-1, column-1+length) of a UTF-8 line, blank-padded.
std::string utf8_columns(const std::string& line, int column, int length)
{
    // Example: "é1x" with column 2 and length 3 skips the two bytes of "é" as one code point,
    // takes "1x" and adds one blank. A double-width character also counts once, so columns after
    // it are code points and not screen cells.
    std::string out;
    int index = 0;
    int taken = 0;
    for (size_t i = 0; i < line.size() && taken < length;) {
        size_t n = 1;
        unsigned char b = static_cast<unsigned char>(line[i]);
        if (b >= 0xF0) n = 4;
        else if (b >= 0xE0) n = 3;
        else if (b >= 0xC0) n = 2;
        if (index >= column - 1) {
            // append clamps at the end of the line, so a sequence cut short there is copied as far
            // as it goes.
            out.append(line, i, n);
            ++taken;
        }
        ++index;
        i += n;
    }
    out.append(static_cast<size_t>(length - taken), ' ');
    return out;
}

} // namespace

int run_command(const std::vector<std::string>& argv, std::string* out)
{
    if (argv.empty()) return -1;
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With stdin on /dev/null the command cannot consume the test's own input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copy on descriptor 1 loses the close-on-exec flag; the original pipe ends keep it and
    // vanish in the child.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or the read loop below would wait for an end of file
    // that cannot come.
    close(pipe_fds[1]);
    if (rc != 0) {
        close(pipe_fds[0]);
        return -1;
    }
    // The pipe is drained before waitpid: a child blocked on a full pipe would otherwise not get
    // to exit.
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        if (n > 0) text.append(buffer, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    close(pipe_fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (out) *out = std::move(text);
    return status;
}

bool tmux_available()
{
    int status = run_command({"tmux", "-V"});
    // The -1 for a failed spawn is no wait status, so it is ruled out before the macros look at
    // it.
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The server's socket, the configuration and the command's status file lie in a folder of the
// session's own (mode 0700, a name nobody can guess), removed with them when the session goes:
// no server's socket is left in /tmp/tmux-UID, and no other user can plant a file where the
// test reads one.
TmuxSession::TmuxSession()
{
    int n = session_counter++;
    name_ = "vx420-" + std::to_string(n);
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vx420-tmux-XXXXXX";
    if (::mkdtemp(pattern.data())) {
        folder_ = pattern;
        socket_ = folder_ + "/socket";
    } else {
        folder_error_ = "cannot make a folder for the tmux server in " + pattern.substr(0, pattern.rfind('/')) + ": " +
                        std::strerror(errno);
    }
}

TmuxSession::~TmuxSession()
{
    if (started_) {
        run_command(tmux({"kill-session", "-t", "=" + name_}));
        run_command(tmux({"kill-server"}));
    }
    if (folder_.empty()) return;
    for (const std::string& file : {socket_, status_file_, config_file_})
        if (file.rfind(folder_ + "/", 0) == 0) ::unlink(file.c_str());
    ::rmdir(folder_.c_str());
}

std::vector<std::string> TmuxSession::tmux(std::vector<std::string> args) const
{
    // The server takes its locale from the first client; no outer tmux is seen.
    std::vector<std::string> argv = {"env",  "-u", "LC_ALL", "-u", "TMUX",      "LANG=C.UTF-8",
                                     "tmux", "-S", socket_,  "-f", config_file_};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

bool TmuxSession::start(const std::vector<std::string>& command, std::string* error, int columns, int rows,
                        const std::vector<std::pair<std::string, std::string>>& env, const std::string& term,
                        const std::string& config)
{
    const std::string logs = VX420_SANITIZER_LOGS;
    std::vector<std::pair<std::string, std::string>> vars = {
        {"LANG", "C.UTF-8"},
        {"ASAN_OPTIONS", "log_path=" + logs + "/asan:abort_on_error=0"},
        {"UBSAN_OPTIONS", "log_path=" + logs + "/ubsan:print_stacktrace=1"},
    };
    for (const auto& e : env) vars.push_back(e);
    if (folder_.empty()) {
        if (error) *error = folder_error_;
        return false;
    }
    if (!config.empty()) {
        config_file_ = folder_ + "/tmux.conf";
        std::FILE* file = std::fopen(config_file_.c_str(), "w");
        bool written = file && std::fputs(config.c_str(), file) >= 0;
        if (file && std::fclose(file) != 0) written = false;
        if (!written) {
            if (error) *error = "cannot write " + config_file_;
            return false;
        }
    }
    // Options are set in the same command queue before the session's command can end.
    std::vector<std::string> args = {
        "start-server", ";", "set-option", "-g", "remain-on-exit", "on", ";", "set-option", "-g", "status",
        "off",          ";", "set-option", "-g", "escape-time",    "10", ";"};
    if (config.empty()) args.insert(args.end(), {"set-option", "-g", "default-terminal", term, ";"});
    args.insert(args.end(),
                {"new-session", "-d", "-s", name_, "-x", std::to_string(columns), "-y", std::to_string(rows)});
    for (const auto& [k, v] : vars) {
        args.push_back("-e");
        args.push_back(k + "=" + v);
    }
    // tmux may mark a pane dead before it has the status (3.3a leaves it empty at times):
    // a shell around the command writes the status to a file of our own.
    status_file_ = folder_ + "/status";
    unlink(status_file_.c_str());
    args.insert(args.end(), {"--", "/bin/sh", "-c", "f=$1; shift; \"$@\"; echo $? > \"$f\"", "sh", status_file_});
    args.insert(args.end(), command.begin(), command.end());
    std::string out;
    int status = run_command(tmux(args), &out);
    started_ = true;
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (error) *error = "tmux new-session failed (status " + std::to_string(status) + ") " + out;
        return false;
    }
    return true;
}

bool TmuxSession::send_keys(const std::vector<std::string>& keys)
{
    // The trailing colon marks the target as a session, meaning its current window and pane.
    std::vector<std::string> args = {"send-keys", "-t", "=" + name_ + ":"};
    args.insert(args.end(), keys.begin(), keys.end());
    return run_command(tmux(args)) == 0;
}

bool TmuxSession::send_literal(std::string_view text)
{
    return run_command(tmux({"send-keys", "-t", "=" + name_ + ":", "-l", std::string(text)})) == 0;
}

std::string TmuxSession::capture(bool with_escapes) const
{
    // -N keeps trailing spaces, so blanks the program drew stay in the row.
    std::vector<std::string> args = {"capture-pane", "-p", "-N", "-t", "=" + name_ + ":"};
    if (with_escapes) args.push_back("-e");
    std::string out;
    run_command(tmux(args), &out);
    return out;
}

std::vector<std::string> TmuxSession::lines() const
{
    std::vector<std::string> rows;
    std::string screen = capture();
    size_t start = 0;
    // "a\n\nb\n" gives "a", "" and "b": empty rows count, and the final newline adds none.
    while (start < screen.size()) {
        size_t nl = screen.find('\n', start);
        if (nl == std::string::npos) nl = screen.size();
        rows.push_back(screen.substr(start, nl - start));
        start = nl + 1;
    }
    return rows;
}

std::string TmuxSession::text(int column, int row, int length) const
{
    auto rows = lines();
    if (row < 1 || row > static_cast<int>(rows.size())) return std::string(static_cast<size_t>(length), ' ');
    return utf8_columns(rows[static_cast<size_t>(row - 1)], column, length);
}

bool TmuxSession::wait_for(const std::function<bool(const std::vector<std::string>&)>& cond,
                           std::chrono::milliseconds deadline) const
{
    // tmux tells nobody when a pane changes; re-capture at a short interval.
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        // The condition is tested before the clock, so even a zero deadline gets one look at the
        // screen.
        if (cond(lines())) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool TmuxSession::wait_for_text(int column, int row, std::string_view text, std::chrono::milliseconds deadline) const
{
    int length = 0;
    // Continuation bytes (10xxxxxx) are not counted, so "é1" has length 2 though it is 3 bytes,
    // matching what utf8_columns counts.
    for (char c : text) length += (c & 0xC0) != 0x80;
    return wait_for(
        [&](const std::vector<std::string>& rows) {
            // A missing row is no match here, whereas text() returns blanks for it.
            if (row < 1 || row > static_cast<int>(rows.size())) return false;
            return utf8_columns(rows[static_cast<size_t>(row - 1)], column, length) == text;
        },
        deadline);
}

bool TmuxSession::wait_exit(int* status, std::chrono::milliseconds deadline) const
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (FILE* f = fopen(status_file_.c_str(), "r")) {
            int code = -1;
            int fields = fscanf(f, "%d\n", &code);
            // The shell creates the file before echo fills it, so an empty read yields no field
            // and is retried. The newline in the format consumes the one echo wrote, leaving end
            // of file next.
            bool complete = fields == 1 && ftell(f) > 0 && fgetc(f) == EOF;
            fclose(f);
            if (complete) {
                if (status) *status = code;
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace testing_support
