// The terminal backend for the executables' main: shows the console's cells on the terminal
// from a display thread, turns terminal input into PC key codes, and owns every way out.
#pragma once

#include "platform/platform.h"
#include "platform/terminal/key_decode.h"

#include <string>
#include <vector>

namespace platform::terminal {

struct Options {
    // Send stderr into a temporary file while the screen is ours, and replay it afterwards.
    bool hold_stderr = true;
};

// Whether start would find a terminal (TERM set, /dev/tty opens), touching no terminal: the
// executables check it before they create their log files. It first gives closed standard
// descriptors /dev/null, so that no file opened after it takes their numbers (start does so
// too). False with the reason in *err.
bool check(std::string* err);

// Takes over /dev/tty (so redirected stdin and stdout do not matter) and starts the display
// thread. False, with the reason in *err, when there is no usable terminal. Call it from the
// main thread, once, before the simulated PC arms its timer.
bool start(const Options& options, std::string* err);

// The type-ahead buffer the display thread fills; con_getkey waits on it.
platform::Keyboard& keyboard();

// The one way out from the main thread: stops the display thread, restores the terminal,
// runs the exit hooks, then std::exit(status).
platform::Process& process();

// What detect_display reports: 3 (colour) or 7 (monochrome, when the terminal has no colours).
int display_adapter();

// True while typed input waits in the terminal for room in the type-ahead buffer.
bool keys_held_back();

// One terminal bell, written by the display thread; callable from any thread.
void ring_bell();

// The keys the terminal description of `term` names, which the key decoder looks up before
// the forms every terminal is read with; none for a type the system does not know.
std::vector<KeyString> described_keys(const char* term);

// Run on every way out after the terminal is restored (flush the trace and tone logs).
// A hook may run on the display thread while the main flow is still running.
void add_exit_hook(void (*hook)());

} // namespace platform::terminal
