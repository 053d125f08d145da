// The machine under the diagnostics program: every service the system reaches the PC through.
// The system calls only the free functions below; each executable (and each test) assembles a
// Machine from backends and installs it before start-up, so the system never knows which PC,
// board, keyboard or display it runs on.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// PC key bytes: an ordinary key is its character code; an extended key is 0 and then its
// scan code on the next call.
class Keyboard {
public:
    virtual ~Keyboard() = default;
    virtual int get_key() = 0;    // blocks until a key byte is there
    virtual bool key_ready() = 0; // never blocks, consumes nothing
    // Waits in the kernel up to timeout_ns for a key byte and says whether one is there;
    // consumes nothing. A keyboard that cannot wait (a test's) answers at once.
    virtual bool wait_key(std::int64_t timeout_ns)
    {
        (void)timeout_ns;
        return key_ready();
    }
};

// The I/O port address space of the PC (ISA bus).
class PortBus {
public:
    virtual ~PortBus() = default;
    virtual std::uint8_t in(std::uint16_t port) = 0;
    virtual void out(std::uint16_t port, std::uint8_t value) = 0;
};

// Real ports only: the host may refuse a block of the board's addresses (a kernel driver claims
// it). refusal says why in a short sentence without its full stop, for the board error screen
// ("The driver \"parport0\" claims these ports"); empty when the 16 addresses from first will
// be reached.
class PortGuard {
public:
    virtual ~PortGuard() = default;
    virtual std::string refusal(std::uint16_t first) = 0;
};

using InterruptHandler = void (*)();

// Interrupt 8 (IRQ0, the system timer) and the processor's interrupt flag.
class Interrupts {
public:
    virtual ~Interrupts() = default;
    virtual InterruptHandler get_timer_vector() = 0;
    virtual void set_timer_vector(InterruptHandler handler) = 0;
    virtual bool disable() = 0; // returns whether interrupts were enabled before
    virtual void enable() = 0;
};

class Speaker {
public:
    virtual ~Speaker() = default;
    virtual void tone(unsigned hz) = 0; // a tone already sounding only changes pitch
    virtual void off() = 0;
    virtual void bell() = 0; // the console's BEL (code 7)
};

// A read-only file of raw bytes.
class File {
public:
    virtual ~File() = default;
    virtual std::size_t read(void* buffer, std::size_t count) = 0; // bytes read, 0 at the end
    // Moves to an absolute offset (from_start) or relative to the current one; a position
    // before the start is refused and leaves the position unchanged.
    virtual bool seek(std::int64_t offset, bool from_start) = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual std::unique_ptr<File> open_read(std::string_view name) = 0; // null when absent
    // For a caller that passes over a file it cannot use: the file of that name at the first
    // place of the lookup order from *place on (0: the first place), with *place set to the
    // place after it; null when no place from there holds one. One place unless overridden.
    virtual std::unique_ptr<File> open_read_from(std::string_view name, std::size_t* place)
    {
        if (*place > 0) return nullptr;
        *place = 1;
        return open_read(name);
    }
};

class Process {
public:
    virtual ~Process() = default;
    [[noreturn]] virtual void exit(int status) = 0;
};

// The machine's one clock: monotonic nanoseconds since its zero, the machine's start. The
// delays, every timer of the PC and the board, the register trace and the speaker log all
// read this clock and no other, so a test that moves it moves the whole machine.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t now_ns() = 0; // never less than a reading before it
    // Waits in the kernel until the clock reads ns or later; may return early (a signal). A
    // clock that cannot sleep returns at once, and its callers poll it instead.
    virtual void sleep_until(std::int64_t ns) { (void)ns; }
    // Returns once the clock reads at least t_ns, to the microsecond (a bus access's stall):
    // the host's clock sleeps in the kernel for all but the last few microseconds. A clock that
    // only its owner moves (a test's) may move itself there, or return at once.
    virtual void wait_until_ns(std::int64_t t_ns) { (void)t_ns; }
};

// One program per board among the programs on this PC: the real board takes a lock, the
// simulated one (shared on purpose) none.
// What asking for the board came to: it is this program's, another program holds it, or it
// cannot be locked at all (the lock's folder or file is not one to trust).
enum class BoardClaim : std::uint8_t { claimed, in_use, failed };

class BoardGuard {
public:
    virtual ~BoardGuard() = default;
    // Takes the board at base for this program, giving up one it held before; otherwise *err
    // is one line: the holder ("board at 768 is in use by PID 4242 (vx420-selftest)"), or why
    // the lock cannot be taken.
    virtual BoardClaim claim(std::uint16_t base, std::string* err) = 0;
};

// The scheduling of the thread that measures the counters: a real-time priority with the
// process's memory locked while a check's window runs, so the window is not stretched by
// another process taking the CPU. Where the process may not have it, nothing changes.
class Scheduling {
public:
    virtual ~Scheduling() = default;
    // For the calling thread: whether it now runs real-time (false, and nothing else, when refused).
    virtual bool enter_realtime() = 0;
    virtual void leave_realtime() = 0; // back to what enter_realtime found
};

struct Machine {
    Keyboard* keyboard = nullptr;
    PortBus* ports = nullptr;
    Interrupts* interrupts = nullptr;
    Speaker* speaker = nullptr;
    FileSystem* files = nullptr;
    Process* process = nullptr;
    Clock* clock = nullptr;
    BoardGuard* board_guard = nullptr; // null: no other program is kept off the board
    Scheduling* scheduling = nullptr;  // none: checks run at the thread's normal priority
    PortGuard* port_guard = nullptr;   // null: every board address is reached (the simulated PC)
    int display_adapter = 3;           // what detect_display reports: 5 and 7 are monochrome
};

// The addresses a VX420 may be set to with its switch S1 (every 16th from the first to the last),
// and the one it leaves the factory with; the same on every machine.
inline constexpr std::uint16_t first_board_address = 512;
inline constexpr std::uint16_t last_board_address = 1008;
inline constexpr std::uint16_t default_board_address = 768;

void install(const Machine& machine);
const Machine& installed();

} // namespace platform

// ---- Services the system calls ----

// I/O ports.
std::uint8_t port_in(std::uint16_t port);
void port_out(std::uint16_t port, std::uint8_t value);

// Timer interrupt and interrupt flag.
platform::InterruptHandler get_timer_vector();
void set_timer_vector(platform::InterruptHandler handler);
bool disable_interrupts(); // returns the previous state, for restore_interrupts
void enable_interrupts();
void restore_interrupts(bool were_enabled);

// PC speaker.
void speaker_tone(unsigned hz);
void speaker_off();

// The board for this program alone; claimed when no guard is installed. err: see BoardGuard.
platform::BoardClaim board_claim(std::uint16_t base, std::string* err);

// The machine's clock: monotonic nanoseconds, and a wait until it reads at least t_ns.
std::int64_t clock_ns();
// Returns once the machine's clock reads ns or later, having slept rather than spun wherever
// the clock can sleep.
void clock_sleep_until(std::int64_t ns);
// Returns once the machine's clock reads t_ns or later, to the microsecond.
void clock_wait_until(std::int64_t t_ns);

// Real-time scheduling for a stretch of measuring: while a RealtimeSection lives, the calling
// thread runs at the machine's real-time priority where it may. realtime_enter is false only
// when the machine has a scheduling and it refused (no machine's scheduling: nothing to ask).
bool realtime_enter();
void realtime_leave();
class RealtimeSection {
public:
    RealtimeSection() : refused_(!realtime_enter()) {}
    ~RealtimeSection() { realtime_leave(); }
    bool refused() const { return refused_; }
    RealtimeSection(const RealtimeSection&) = delete;
    RealtimeSection& operator=(const RealtimeSection&) = delete;

private:
    bool refused_;
};

// Files and process.
std::unique_ptr<platform::File> file_open_read(std::string_view name);
std::unique_ptr<platform::File> file_open_read_from(std::string_view name, std::size_t* place);
[[noreturn]] void process_exit(int status);

// Text console: 80x25 cells of code page 437 character and attribute; 1-based coordinates,
// cursor positions relative to the active window.
struct ConInfo {
    std::int16_t left, top, right, bottom;
    std::uint8_t attribute;
};

void con_window(int left, int top, int right, int bottom);
void con_move(int x, int y);
void con_putch(int c);
void con_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void con_text_colour(int c);
void con_back_colour(int c);
void con_set_attr(int a);
void con_clear();
void con_clear_eol();
void con_save_rect(int left, int top, int right, int bottom, std::uint8_t* buffer);
void con_restore_rect(int left, int top, int right, int bottom, const std::uint8_t* buffer);
int con_cursor_x();
int con_cursor_y();
ConInfo con_info();
int con_getkey();
int con_key_ready();
// Waits up to timeout_ns for a key, sleeping; 1 when one is ready (nothing is consumed), else 0.
int con_wait_key(std::int64_t timeout_ns);

// Video BIOS: cursor start/end scan lines (start in the high byte); 0x2000 hides it.
void video_set_cursor(std::uint16_t shape);
int detect_display();
