// Everything that gives the terminal back on the way out: the saved tty mode and a prebuilt
// reset string for fatal signals, the wake pipe that carries signals and bells to the display
// thread, stderr held back while the screen is ours, and the exit hooks.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::terminal::guard {

// What the wake pipe carries; termination signals and resizes also leave a flag behind.
enum Wake : std::uint8_t {
    wake_signal = 1,
    wake_resize = 2,
    wake_bell = 3,
    wake_stop = 4,
    wake_screen = 5,
    wake_keys = 6
};

// Before the screen is taken over: saves the mode of tty_fd, opens the wake pipe and installs
// the handlers of SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH and the fatal signals. False with
// *err when the wake pipe cannot be made.
bool arm(int tty_fd, std::string* err);

// What a fatal signal writes to the tty before it restores the saved mode (at most 255 bytes).
void set_reset_string(std::string_view reset);

// Sends fd 2 into an unlinked temporary file until release_stderr(), which points fd 2 back
// and copies out what was written meanwhile (once; safe in a signal handler).
void hold_stderr();
void release_stderr();

// From here on termination signals are left to the display thread; before, they restore
// the terminal and end the process in the handler.
void relay_signals();

int wake_fd();        // the read end, for poll; never blocks
void wake(Wake what); // any thread, any signal handler

int termination_signal(); // the signal that asked us to end, or 0
bool take_resize();

// The signal mask of the display thread: everything but the faults a thread cannot block.
sigset_t display_thread_mask();

void add_exit_hook(void (*hook)()); // up to 16
void run_exit_hooks();              // each hook once, in the order added, whoever calls first

// The tty's mode for the program: no echo, no line editing, no signals from keys, no
// translation of CR or NL either way (as curses' raw, noecho and nonl). False when the tty
// refuses it.
bool set_program_mode();
// The mode saved by arm back on the tty.
void restore_mode();

// The fatal-signal path by hand: reset string, saved mode, stderr back (signal-safe).
void emergency_restore();

} // namespace platform::terminal::guard
