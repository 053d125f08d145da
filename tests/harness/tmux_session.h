// A program under tmux, a second and independent terminal for smoke tests: a private server
// whose socket lies in a temporary folder of the session's own, no user configuration, the
// session and its server killed and the folder removed when the test ends.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

// Runs a command without a shell; its stdout in *out. Returns the waitpid status, -1 if it
// could not run.
int run_command(const std::vector<std::string>& argv, std::string* out = nullptr);

bool tmux_available();

class TmuxSession {
public:
    TmuxSession();  // a socket folder and session name unique to this process and object
    ~TmuxSession(); // kill-session by name, then the private server; the folder removed
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // A detached session of the given size running `command`, no status bar, the pane kept
    // after the command ends so its exit status can be read. TERM inside is `term`; or, with a
    // `config` (a configuration file's text, which the server reads as a user's), whatever
    // that sets.
    bool start(const std::vector<std::string>& command, std::string* error = nullptr, int columns = 80, int rows = 25,
               const std::vector<std::pair<std::string, std::string>>& env = {},
               const std::string& term = "tmux-256color", const std::string& config = {});

    bool send_keys(const std::vector<std::string>& keys); // tmux key names: "Escape", "F1", "Right"
    bool send_literal(std::string_view text);             // send-keys -l

    std::string capture(bool with_escapes = false) const;    // capture-pane -p [-e]
    std::vector<std::string> lines() const;                  // capture() split into rows
    std::string text(int column, int row, int length) const; // 1-based, from a fresh capture

    // Re-captures every 20 ms until cond(screen rows) holds, at most `deadline`.
    bool wait_for(const std::function<bool(const std::vector<std::string>&)>& cond,
                  std::chrono::milliseconds deadline) const;
    bool wait_for_text(int column, int row, std::string_view text, std::chrono::milliseconds deadline) const;

    // Waits until the pane's command has ended; its exit status in *status (128 + signal
    // for a command killed by a signal).
    bool wait_exit(int* status, std::chrono::milliseconds deadline) const;

    const std::string& socket() const { return socket_; } // the server's socket: FOLDER/socket
    // The file the pane's shell writes the command's exit status to as it ends (its time of
    // change is when the command ended).
    const std::string& status_file() const { return status_file_; }
    const std::string& name() const { return name_; }

private:
    std::vector<std::string> tmux(std::vector<std::string> args) const;
    std::string folder_; // empty when none could be made; folder_error_ says why
    std::string folder_error_;
    std::string socket_;
    std::string name_;
    std::string status_file_;
    std::string config_file_ = "/dev/null";
    bool started_ = false;
};

} // namespace testing_support
