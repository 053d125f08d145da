// The simulated PC: port decoding, channel 0 of the system timer as a POSIX timer whose signal
// is IRQ0 of the main flow, the end of interrupt, and the vector and mask of the timer interrupt.
#include "platform/pc/pc.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace platform::pc {

namespace {

// The PC the signal handler serves; null while none exists.
std::atomic<SimulatedPc*> active_pc{nullptr};

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "simulated PC: %s: %s\n", what, std::strerror(errno));
    std::abort();
}

std::uint64_t clocks_since(std::chrono::steady_clock::time_point since)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - since).count();
    if (ns <= 0) return 0;
    const auto whole = static_cast<std::uint64_t>(ns);
    // Split at the second so the product cannot overflow, however long the PC has run.
    return whole / 1'000'000'000 * timer_input_hz + whole % 1'000'000'000 * timer_input_hz / 1'000'000'000;
}

} // namespace

SimulatedPc::SimulatedPc()
{
    SimulatedPc* none = nullptr;
    if (!active_pc.compare_exchange_strong(none, this)) {
        std::fprintf(stderr, "simulated PC: a second PC was made while one exists\n");
        std::abort();
    }
    owner_ = gettid();
    signal_ = SIGRTMIN;

    struct sigaction action {};
    action.sa_sigaction = &SimulatedPc::on_irq0;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(signal_, &action, nullptr) != 0) fail("sigaction");

    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = signal_;
    event._sigev_un._tid = owner_; // sigev_notify_thread_id, which glibc's headers do not name
    if (timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) fail("timer_create");
    timer_alive_ = true;

    enable();
    load_count(0);
}

SimulatedPc::~SimulatedPc()
{
    stop();
    // The signal keeps its handler: a stray SIGRTMIN finds no PC and is dropped, where the
    // default action would end the process.
    SimulatedPc* self = this;
    active_pc.compare_exchange_strong(self, nullptr);
}

void SimulatedPc::stop()
{
    if (!timer_alive_) return;
    const bool was_enabled = disable();
    timer_delete(timer_);
    timer_alive_ = false;
    if (gettid() == owner_) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signal_);
        const timespec no_wait{0, 0};
        while (sigtimedwait(&set, nullptr, &no_wait) > 0) {
        }
    }
    if (was_enabled) enable();
}

void SimulatedPc::attach(std::uint16_t first, std::uint16_t last, PortBus* device)
{
    devices_.push_back(Device{first, last, device});
}

std::uint8_t SimulatedPc::in(std::uint16_t port)
{
    if (port == timer_channel0_port) return read_count();
    if (port == pic_command_port || (port > timer_channel0_port && port <= timer_control_port)) return 0xFF;
    for (const Device& d : devices_) {
        if (port >= d.first && port <= d.last) return d.bus->in(port);
    }
    return 0xFF;
}

void SimulatedPc::out(std::uint16_t port, std::uint8_t value)
{
    // Reached from the interrupt handler: only an atomic counter on this path.
    if (port == pic_command_port) {
        if (value == pic_end_of_interrupt) eois_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (port >= timer_channel0_port && port <= timer_control_port) {
        if (port == timer_channel0_port) write_count(value);
        if (port == timer_control_port) write_control(value);
        if (tap_) tap_(port, value);
        return;
    }
    for (const Device& d : devices_) {
        if (port >= d.first && port <= d.last) {
            d.bus->out(port, value);
            return;
        }
    }
}

InterruptHandler SimulatedPc::get_timer_vector() { return vector_.load(std::memory_order_acquire); }

void SimulatedPc::set_timer_vector(InterruptHandler handler) { vector_.store(handler, std::memory_order_release); }

bool SimulatedPc::disable()
{
    sigset_t set, before;
    sigemptyset(&set);
    sigaddset(&set, signal_);
    pthread_sigmask(SIG_BLOCK, &set, &before);
    return sigismember(&before, signal_) == 0;
}

void SimulatedPc::enable()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void SimulatedPc::bios_timer_handler()
{
    SimulatedPc* pc = active_pc.load(std::memory_order_acquire);
    if (!pc) return;
    pc->bios_ticks_.fetch_add(1, std::memory_order_relaxed);
    pc->out(pic_command_port, pic_end_of_interrupt);
}

void SimulatedPc::on_irq0(int, siginfo_t* info, void*)
{
    if (info->si_code != SI_TIMER) return; // only the PC's own timer raises IRQ0
    const int saved_errno = errno;
    SimulatedPc* pc = active_pc.load(std::memory_order_acquire);
    if (pc) {
        pc->irqs_.fetch_add(1, std::memory_order_relaxed);
        const InterruptHandler handler = pc->vector_.load(std::memory_order_acquire);
        if (handler) handler();
    }
    errno = saved_errno;
}

// Control word: SC (bits 7-6), RW (5-4), mode (3-1), BCD (0). Only channel 0 is wired here;
// channels 1 and 2 (refresh and speaker on a real PC) are not modelled.
void SimulatedPc::write_control(std::uint8_t value)
{
    const unsigned select = value >> 6;
    const unsigned access = (value >> 4) & 3;
    if (select == 3) { // read-back command: latch channel 0's count when asked for it
        if ((value & 0x20) == 0 && (value & 0x02) != 0 && !ch0_.latched) {
            ch0_.latched = true;
            ch0_.latch = current_count();
            ch0_.read_high_next = false;
        }
        return;
    }
    if (select != 0) return;
    if (access == 0) { // counter latch; a second one before the first is read out is ignored
        if (!ch0_.latched) {
            ch0_.latched = true;
            ch0_.latch = current_count();
            ch0_.read_high_next = false;
        }
        return;
    }
    ch0_.access = static_cast<std::uint8_t>(access);
    unsigned mode = (value >> 1) & 7;
    if (mode >= 6) mode -= 4; // 6 and 7 are 2 and 3
    ch0_.mode = static_cast<std::uint8_t>(mode);
    ch0_.high_next = false;
    ch0_.latched = false;
    ch0_.read_high_next = false;
    arm_timer(false); // a new control word stops the count until a new count is written
}

void SimulatedPc::write_count(std::uint8_t value)
{
    switch (ch0_.access) {
    case 1:
        load_count(value);
        break;
    case 2:
        load_count(static_cast<std::uint32_t>(value) << 8);
        break;
    default:
        if (!ch0_.high_next) {
            ch0_.low = value;
            ch0_.high_next = true;
        } else {
            ch0_.high_next = false;
            load_count(ch0_.low | static_cast<std::uint32_t>(value) << 8);
        }
    }
}

std::uint8_t SimulatedPc::read_count()
{
    const std::uint16_t count = ch0_.latched ? ch0_.latch : current_count();
    const auto low = static_cast<std::uint8_t>(count & 0xFF);
    const auto high = static_cast<std::uint8_t>(count >> 8);
    switch (ch0_.access) {
    case 1:
        ch0_.latched = false;
        return low;
    case 2:
        ch0_.latched = false;
        return high;
    default:
        if (!ch0_.read_high_next) {
            ch0_.read_high_next = true;
            return low;
        }
        ch0_.read_high_next = false;
        ch0_.latched = false;
        return high;
    }
}

// The count as it runs down from the divisor to 1 and reloads, one step per input clock
// (mode 3's double steps are not modelled: nothing reads this count for its parity).
std::uint16_t SimulatedPc::current_count() const
{
    const std::uint64_t steps = clocks_since(ch0_.loaded) % ch0_.divisor;
    return static_cast<std::uint16_t>(ch0_.divisor - steps);
}

void SimulatedPc::load_count(std::uint32_t count)
{
    ch0_.divisor = count == 0 ? 65536 : count;
    ch0_.loaded = std::chrono::steady_clock::now();
    arm_timer(true);
}

// Modes 2 and 3 interrupt once per period; modes 0 and 4 once, at the end of the count;
// modes 1 and 5 wait for a gate edge that channel 0's gate, tied high, never gives.
void SimulatedPc::arm_timer(bool running)
{
    if (!timer_alive_) return;
    itimerspec setting{};
    const bool fires = running && ch0_.mode != 1 && ch0_.mode != 5;
    if (fires) {
        const std::uint64_t ns = (static_cast<std::uint64_t>(ch0_.divisor) * 1'000'000'000 + timer_input_hz / 2) / timer_input_hz;
        setting.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        setting.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        if (ch0_.mode == 2 || ch0_.mode == 3) setting.it_interval = setting.it_value;
    }
    timer_settime(timer_, 0, &setting, nullptr);
}

} // namespace platform::pc
