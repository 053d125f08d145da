// SIGINT, SIGTERM and SIGHUP during the selftest's runs: the first asks the runs to stop after
// the step under way, so the report of the runs so far is written; a second makes the board safe
// from the handler itself and ends the process at once.
#pragma once

namespace platform::host {

// Called from the handler of a second signal: async-signal-safe writes only.
using SafeNow = void (*)();

void catch_stop_signals(SafeNow safe_now);
// The signals' default actions back; a signal that came is still told by stop_signal().
void release_stop_signals();
// The first of the signals that came, or 0.
int stop_signal();

} // namespace platform::host
