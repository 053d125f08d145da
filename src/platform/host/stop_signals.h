// SIGINT, SIGTERM and SIGHUP while a command works on the board: a signal asks the command to stop
// after the step under way, so that it ends in order (its report or output written, the ports as
// it means to leave them) with the signal told. What a second signal does is the program's choice.
#pragma once

#include <array>
#include <atomic>
// struct sigaction below, which include-what-you-use does not see as a use
#include <csignal> // IWYU pragma: keep
#include <cstdint>

namespace platform::host {

// Called from the handler of a second signal: async-signal-safe calls only.
using SafeNow = void (*)();

enum class SecondSignal : std::uint8_t {
    asks_again, // it asks to stop as the first did, and becomes the signal told
    ends_now,   // safe_now (when not null), then the process ends at once with status 128 + the signal
};

// From construction to destruction the three signals are caught, except one that was ignored
// (nohup, a background job), which stays ignored; the actions they had before come back after.
// One scope at a time.
class StopSignals {
public:
    explicit StopSignals(SecondSignal second, SafeNow safe_now = nullptr);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    std::array<struct sigaction, 3> saved_{};
};

// The signal that asked to stop, or 0; still told after its scope ends, until the next one begins.
static_assert(std::atomic<int>::is_always_lock_free);
const std::atomic<int>& stop_signal();

} // namespace platform::host
