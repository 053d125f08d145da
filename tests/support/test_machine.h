// A machine for tests: scripted keys (and actions between them), recorded port traffic with
// chosen answers, a tone log, help files in memory, and an exit that throws back to the test.
#pragma once

#include "platform/console_buffer.h"
#include "platform/platform.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

// Thrown by the test machine's process exit and by a script that has run out of keys.
struct ProgramExit {
    int status;
};
struct ScriptEnd {};

class ManualClock;

// Keys: strings of PC key bytes. Use key() for ordinary keys, ext(scan) for extended keys.
class ScriptedKeyboard : public platform::Keyboard {
public:
    struct Step {
        int key = -1;                 // a key byte, or -1 for an action, -2 for a stretch without keys
        std::function<void()> action; // run when the system reaches this step
        std::int64_t idle_ns = 0;     // a stretch's length on the clock
        std::int64_t idle_end = -1;   // when it ends, fixed once the system reaches it
    };
    void keys(std::initializer_list<int> bytes);
    void ext(int scan) { keys({0, scan}); }
    void text(const std::string& s);
    void then(std::function<void()> action);
    // No key for ns of the clock, from when the system reaches this step: meanwhile key_ready
    // is false, a wait moves the clock on to its timeout or the stretch's end, and get_key to the
    // end. A system that polls without waiting never gets past it: after a million polls
    // without the clock reaching the end, the keyboard throws std::logic_error.
    void idle(std::int64_t ns);
    std::size_t remaining() const { return steps_.size(); }
    int get_key() override;
    bool key_ready() override;
    bool wait_key(std::int64_t timeout_ns) override;
    void clear() { steps_.clear(); }
    ManualClock* clock = nullptr; // what idle stretches are measured on; the test machine's

private:
    // Runs the actions in front and ends the stretches that are over; true when a key is next.
    bool reach_key();
    std::deque<Step> steps_;
    std::uint64_t idle_polls_ = 0;
};

struct PortAccess {
    bool out;
    std::uint16_t port;
    std::uint8_t value;
    bool operator==(const PortAccess&) const = default;
};

// Records every access; reads answer from a per-port queue, else a per-port default, else 0xFF.
class RecordingPorts : public platform::PortBus {
public:
    std::uint8_t in(std::uint16_t port) override;
    void out(std::uint16_t port, std::uint8_t value) override;
    void answer(std::uint16_t port, std::initializer_list<std::uint8_t> values);
    void answer_always(std::uint16_t port, std::uint8_t value) { fixed_[port] = value; }
    std::vector<PortAccess> log;
    std::vector<PortAccess> outs() const; // writes only, in order
    // Optional hook: sees every access after it is logged (fake boards use it).
    std::function<std::uint8_t(std::uint16_t, std::uint8_t, bool)> device;

private:
    std::map<std::uint16_t, std::deque<std::uint8_t>> queued_;
    std::map<std::uint16_t, std::uint8_t> fixed_;
};

struct ToneEvent {
    unsigned hz; // 0: speaker off
    bool operator==(const ToneEvent&) const = default;
};

class RecordingSpeaker : public platform::Speaker {
public:
    void tone(unsigned hz) override { events.push_back({hz}); }
    void off() override { events.push_back({0}); }
    void bell() override { ++bells; }
    std::vector<ToneEvent> events;
    int bells = 0;
};

// Interrupts that never tick: enough for every screen that does not calibrate.
class QuietInterrupts : public platform::Interrupts {
public:
    platform::InterruptHandler get_timer_vector() override { return vector; }
    void set_timer_vector(platform::InterruptHandler h) override { vector = h; }
    bool disable() override
    {
        const bool was = enabled;
        enabled = false;
        return was;
    }
    void enable() override { enabled = true; }
    platform::InterruptHandler vector = nullptr;
    bool enabled = true;
};

// A clock the test moves: each reading gives the time and then moves it on by step (0: it
// stands still until the test sets now), so a busy-wait polling it ends after a known number
// of polls whatever the host's speed.
class ManualClock : public platform::Clock {
public:
    explicit ManualClock(std::int64_t step_ns = 0) : step(step_ns) {}
    std::int64_t now_ns() override
    {
        const std::int64_t t = now;
        now += step;
        ++reads;
        return t;
    }
    // A sleep takes no reading: the clock is simply there.
    void sleep_until(std::int64_t ns) override
    {
        ++sleeps;
        if (ns > now) now = ns;
    }
    // A bus stall: the clock moves there at once (no reading), so a wait ends exactly at its
    // time; it is no sleep.
    void wait_until_ns(std::int64_t t_ns) override
    {
        if (now < t_ns) now = t_ns;
    }
    std::int64_t now = 0;
    std::int64_t step;
    std::uint64_t reads = 0;
    std::uint64_t sleeps = 0;
};

class MemoryFileSystem : public platform::FileSystem {
public:
    std::unique_ptr<platform::File> open_read(std::string_view name) override;
    std::unique_ptr<platform::File> open_read_from(std::string_view name, std::size_t* place) override;
    std::map<std::string, std::vector<std::uint8_t>, std::less<>> files;
    // Files of the same names at the later places of the lookup order (place 1, 2, ...).
    std::vector<std::map<std::string, std::vector<std::uint8_t>, std::less<>>> later_places;
    int opened = 0; // how many files were opened, for "closed again" checks
};

class ThrowingProcess : public platform::Process {
public:
    [[noreturn]] void exit(int status) override { throw ProgramExit{status}; }
};

// Owns one of each double and installs them as the machine.
struct TestMachine {
    ScriptedKeyboard keyboard;
    RecordingPorts ports;
    QuietInterrupts interrupts;
    RecordingSpeaker speaker;
    MemoryFileSystem files;
    ThrowingProcess process;
    ManualClock clock{1000}; // a microsecond a reading: a polled delay ends after n - 1 thousand
    int display_adapter = 3;
    platform::PortGuard* port_guard = nullptr; // real ports' refusals; null as on the simulated PC
    TestMachine() { keyboard.clock = &clock; }
    TestMachine(const TestMachine&) = delete;
    TestMachine& operator=(const TestMachine&) = delete;
    void install();
};

// Resets the console and every global of the system to its state at program start.
void reset_system();

// Screen helpers for assertions: absolute coordinates.
std::string screen_text(int column, int row, int length);
std::string screen_row(int row);
std::uint8_t screen_attr(int column, int row);
std::uint8_t screen_char(int column, int row);
std::string screen_dump(); // the whole screen as text, for failure messages

// Empty when both screens look the same: every character and background equal, and the
// foreground too wherever the cell is not a blank (a blank's foreground cannot be seen, and
// the status line's clear leaves whatever foreground was current). Else the first difference.
std::string screen_difference(const platform::ScreenSnapshot& expected, const platform::ScreenSnapshot& actual);

} // namespace testing_support
