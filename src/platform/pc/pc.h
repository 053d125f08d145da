// The simulated PC under the system: its I/O bus, the system timer (an 8254 on the machine's
// clock) whose channel 0 drives IRQ0, the interrupt controller's end of interrupt, and the
// timer interrupt's vector and mask.
#pragma once

#include "platform/pit8254/pit8254.h"
#include "platform/pit8254/timed_pit.h"
#include "platform/platform.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <functional>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace platform::pc {

inline constexpr std::uint32_t timer_input_hz = 1'193'182; // the 8254's clock on every PC
inline constexpr std::uint16_t pic_command_port = 0x20;
inline constexpr std::uint8_t pic_end_of_interrupt = 0x20; // non-specific EOI
inline constexpr std::uint16_t timer_channel0_port = 0x40;
inline constexpr std::uint16_t timer_control_port = 0x43;

// The system timer is the 8254 model at 1,193,182 Hz on the machine's clock: its counts read
// back as that clock says. IRQ0 follows channel 0's output: whenever channel 0 is programmed,
// a CLOCK_MONOTONIC POSIX timer is armed for the model's next output edge and the period after
// it (the host's monotonic clock, which is the machine's clock in every executable).
//
// The POSIX timer's signal (SIGRTMIN) goes to one thread alone: the thread that constructs the
// PC is its processor, the main flow of the system. "Disable interrupts" blocks that signal in
// that thread, so a tick waits until interrupts are enabled again (at most one waits, as with
// the controller's request latch). Construct, use and destroy the PC on that thread; only one
// PC exists at a time.
//
// The signal handler and all it reaches (the vector, the end of interrupt at 0x20, the
// counters below) take no lock, allocate nothing and trace nothing.
class SimulatedPc final : public PortBus, public Interrupts {
public:
    // Powers on: interrupts enabled, the vector at bios_timer_handler, channel 0 at divisor
    // 65536 in mode 3 (about 18.2 ticks a second), as the BIOS leaves it. The clock is the
    // machine's; it must outlive the PC.
    explicit SimulatedPc(Clock& clock);
    ~SimulatedPc() override; // stop(), then the PC lets go of the signal
    SimulatedPc(const SimulatedPc&) = delete;
    SimulatedPc& operator=(const SimulatedPc&) = delete;

    // A device answering ports first..last (it sees the absolute port numbers). Attach before
    // the system runs; the PC's own ports (0x20, 0x40-0x43) are never passed on. Addresses
    // nobody answers read 0xFF and ignore writes, as on the ISA bus.
    void attach(std::uint16_t first, std::uint16_t last, PortBus* device);

    std::uint8_t in(std::uint16_t port) override;
    void out(std::uint16_t port, std::uint8_t value) override;

    InterruptHandler get_timer_vector() override;
    void set_timer_vector(InterruptHandler handler) override;
    bool disable() override;
    void enable() override;

    // Deletes the IRQ0 timer and drops a tick still waiting: no tick arrives after this.
    void stop();

    // The power-on vector: counts a BIOS tick and acknowledges the interrupt controller.
    static void bios_timer_handler();

    // Sees every write to the timer's ports 0x40-0x43, in order, after the PC has taken it
    // (main flow only; never reached from the interrupt).
    using Tap = std::function<void(std::uint16_t port, std::uint8_t value)>;
    void set_timer_tap(Tap tap) { tap_ = std::move(tap); }

    // What happened, for tests and benchmarks.
    std::uint32_t irq_count() const { return irqs_.load(std::memory_order_relaxed); }
    std::uint32_t eoi_count() const { return eois_.load(std::memory_order_relaxed); }
    std::uint32_t bios_ticks() const { return bios_ticks_.load(std::memory_order_relaxed); }
    std::uint32_t timer_divisor() const { return pit_.chip().written_count(0); } // 1 to 65536
    pid_t processor_thread() const { return owner_; }

    // How IRQ0 was last armed, on the machine's clock: the time of the first interrupt (0:
    // disarmed) and the nanoseconds between the ones after it (0: it does not repeat).
    struct Irq0Setting {
        std::int64_t first_ns = 0;
        std::int64_t period_ns = 0;
    };
    Irq0Setting irq0_setting() const { return armed_; }

private:
    struct Device {
        std::uint16_t first, last;
        PortBus* bus;
    };

    static void on_irq0(int signal, siginfo_t* info, void* context);

    void arm_irq0(); // from channel 0's next output edge

    std::vector<Device> devices_;
    pit8254::TimedPit pit_;
    Irq0Setting armed_;
    Tap tap_;
    timer_t timer_{};
    bool timer_alive_ = false;
    pid_t owner_ = 0;
    int signal_ = 0;

    std::atomic<InterruptHandler> vector_{&SimulatedPc::bios_timer_handler};
    std::atomic<std::uint32_t> irqs_{0};
    std::atomic<std::uint32_t> eois_{0};
    std::atomic<std::uint32_t> bios_ticks_{0};
    static_assert(std::atomic<InterruptHandler>::is_always_lock_free);
    static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
};

} // namespace platform::pc
