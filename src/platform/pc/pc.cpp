// The simulated PC: port decoding, the system timer whose channel 0 arms the POSIX timer whose
// signal is IRQ0 of the main flow, the end of interrupt, and the vector and mask of IRQ0.
#include "platform/pc/pc.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

constexpr std::uint8_t bios_timer_mode = 0x36; // channel 0, low then high byte, mode 3

timespec to_timespec(std::int64_t ns)
{
    return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

} // namespace

SimulatedPc::SimulatedPc(Clock& clock) : pit_(clock, timer_input_hz)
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
    pit_.write(3, bios_timer_mode);
    pit_.write(0, 0);
    pit_.write(0, 0);
    arm_irq0();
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
        while (sigtimedwait(&set, nullptr, &no_wait) > 0) {}
    }
    if (was_enabled) enable();
}

void SimulatedPc::attach(std::uint16_t first, std::uint16_t last, PortBus* device)
{
    devices_.push_back(Device{first, last, device});
}

std::uint8_t SimulatedPc::in(std::uint16_t port)
{
    if (port >= timer_channel0_port && port <= timer_control_port) return pit_.read(port - timer_channel0_port);
    if (port == pic_command_port) return 0xFF;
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
        pit_.write(port - timer_channel0_port, value);
        // A count for channel 0, or a control word that reprograms it (not a latch command).
        const bool channel0 =
            port == timer_channel0_port || (port == timer_control_port && (value >> 6) == 0 && (value & 0x30) != 0);
        if (channel0) arm_irq0();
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

// Channel 0's gate is tied high and its output drives IRQ0, which the interrupt controller
// takes on OUT's rising edge: the interrupts come at the rising edges the model predicts. A
// control word stops the count until a new count is written.
void SimulatedPc::arm_irq0()
{
    if (!timer_alive_) return;
    const pit8254::Pit8254::OutEdge edge = pit_.chip().next_edge(0, pit8254::Pit8254::Edge::rising);
    itimerspec setting{};
    armed_ = {};
    if (edge.pulses != 0) {
        const std::int64_t first = pit_.time_of_tick(pit_.ticks() + edge.pulses);
        const std::int64_t period =
            static_cast<std::int64_t>((edge.period * 1'000'000'000 + timer_input_hz / 2) / timer_input_hz);
        armed_ = {first, period};
        // it_value 0 would disarm: an edge already due comes at once.
        setting.it_value = to_timespec(std::max<std::int64_t>(first - pit_.now_ns(), 1));
        setting.it_interval = to_timespec(period);
    }
    timer_settime(timer_, 0, &setting, nullptr);
}

} // namespace platform::pc
