// Routes the system's platform calls to the backends of the installed machine.
#include "platform/platform.h"

#include <cstdlib>

namespace {
// Every pointer starts null. The port, interrupt, speaker, clock and process calls below use
// theirs without a test, so install must have supplied those backends first.
platform::Machine current;
}

namespace platform {

// Copies the struct of pointers, not the backends, which must therefore outlive every later call.
void install(const Machine& machine) { current = machine; }
const Machine& installed() { return current; }

} // namespace platform

std::uint8_t port_in(std::uint16_t port) { return current.ports->in(port); }
void port_out(std::uint16_t port, std::uint8_t value) { current.ports->out(port, value); }

platform::InterruptHandler get_timer_vector() { return current.interrupts->get_timer_vector(); }
void set_timer_vector(platform::InterruptHandler handler) { current.interrupts->set_timer_vector(handler); }
bool disable_interrupts() { return current.interrupts->disable(); }
void enable_interrupts() { current.interrupts->enable(); }
void restore_interrupts(bool were_enabled)
{
    // Doing nothing on false lets sections nest: an inner disable_interrupts returns false, so its
    // restore leaves interrupts off until the outer restore, holding true, turns them on.
    if (were_enabled) current.interrupts->enable();
}

void speaker_tone(unsigned hz) { current.speaker->tone(hz); }
void speaker_off() { current.speaker->off(); }

std::int64_t clock_ns() { return current.clock->now_ns(); }
void clock_wait_until(std::int64_t t_ns) { current.clock->wait_until_ns(t_ns); }

void clock_sleep_until(std::int64_t ns)
{
    while (current.clock->now_ns() < ns) current.clock->sleep_until(ns);
}

platform::BoardClaim board_claim(std::uint16_t base, std::string* err)
{
    return current.board_guard ? current.board_guard->claim(base, err) : platform::BoardClaim::claimed;
}

bool realtime_enter() { return !current.scheduling || current.scheduling->enter_realtime(); }

void realtime_leave()
{
    if (current.scheduling) current.scheduling->leave_realtime();
}

std::unique_ptr<platform::File> file_open_read(std::string_view name)
{
    // Without a file system, every name gives the same null as an absent file.
    if (!current.files) return nullptr;
    return current.files->open_read(name);
}

std::unique_ptr<platform::File> file_open_read_from(std::string_view name, std::size_t* place)
{
    if (!current.files) return nullptr;
    return current.files->open_read_from(name, place);
}

void process_exit(int status)
{
    current.process->exit(status);
    std::abort(); // a Process whose exit returned is broken; never carry on past it
}
