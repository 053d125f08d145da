// The 8254 by its datasheet rules: control words, counter latch, read-back, byte order per access
// mode, and mode 2 (rate generator) exactly, since the diagnostics measure with it.
#include "platform/pit8254/pit8254.h"

namespace platform {

bool Pit8254::Counter::output_high() const
{
    // Mode 2 pulls OUT low for the one clock the element holds 1; mode 0 holds it low until
    // the terminal count. The other modes are modelled no further than that OUT is high.
    if (state != State::counting) return mode != 0;
    if (mode == 2) return element != 1;
    return true;
}

void Pit8254::Counter::take_count(std::uint32_t count)
{
    reload = count == 0 ? 65536 : count;
    if (state == State::counting && periodic()) {
        new_count = true; // the period under way ends first, then the new count is loaded
    } else {
        state = State::load_next;
        new_count = false;
        counted_out = false;
    }
}

void Pit8254::Counter::write_count(std::uint8_t byte)
{
    switch (access) {
    case 1: take_count(byte); break;
    case 2: take_count(static_cast<std::uint32_t>(byte) << 8); break;
    default:
        if (!write_high_next) {
            low_written = byte;
            write_high_next = true;
        } else {
            write_high_next = false;
            take_count(low_written | static_cast<std::uint32_t>(byte) << 8);
        }
        break;
    }
}

void Pit8254::Counter::latch_count()
{
    if (latched) return; // a second latch before the first is read out is ignored
    latched = true;
    latch = value();
    latch_high_next = false;
}

void Pit8254::Counter::latch_status()
{
    if (status_latched) return;
    status_latched = true;
    status = static_cast<std::uint8_t>((output_high() ? 0x80 : 0) | (null_count() ? 0x40 : 0) | access << 4 |
                                       mode << 1 | (bcd ? 1 : 0));
}

std::uint8_t Pit8254::Counter::read_byte()
{
    if (status_latched) {
        status_latched = false;
        return status;
    }
    const std::uint16_t count = latched ? latch : value();
    bool high;
    switch (access) {
    case 1: high = false; break;
    case 2: high = true; break;
    default:
        if (latched) {
            high = latch_high_next;
            latch_high_next = !latch_high_next;
        } else {
            high = read_high_next;
            read_high_next = !read_high_next;
        }
        break;
    }
    // The latch holds until it is read out in full: one byte, or both in access mode 3.
    if (latched && (access != 3 || high)) latched = false;
    return static_cast<std::uint8_t>(high ? count >> 8 : count & 0xFF);
}

std::uint64_t Pit8254::Counter::step(std::uint64_t pulses)
{
    if (pulses == 0 || dead || state == State::idle) return 0;
    if (state == State::load_next) {
        // The first pulse after the count is written moves it into the counting element.
        element = periodic() ? reload : reload % 65536;
        state = State::counting;
        new_count = false;
        --pulses;
    }
    if (!periodic()) {
        // Down-counting that wraps past 0, as modes 0, 1, 4 and 5 do once started.
        if (pulses >= (element == 0 ? 65536u : element)) counted_out = true;
        element = static_cast<std::uint32_t>((element - pulses) % 65536);
        return 0;
    }
    std::uint64_t edges = 0;
    if (new_count && pulses > 0) {
        if (pulses < element) {
            element -= static_cast<std::uint32_t>(pulses);
            return element == 1 ? 1 : 0;
        }
        // Down to 1 (OUT falls) and one more pulse reloads with the new count.
        if (element >= 2) ++edges;
        pulses -= element;
        element = reload;
        new_count = false;
    }
    // Mode 2 counts reload, reload-1 ... 1 and starts again; OUT falls each time it reaches 1.
    // Phase p = reload - element runs 0 .. reload-1, and OUT falls on entering reload-1.
    const std::uint64_t period = reload;
    const std::uint64_t phase = period - element;
    edges += (phase + pulses + 1) / period - (phase + 1) / period;
    element = static_cast<std::uint32_t>(period - (phase + pulses) % period);
    return edges;
}

Pit8254::OutEdge Pit8254::Counter::next_edge() const
{
    if (dead || state == State::idle || mode == 1 || mode == 5) return {};
    if (!periodic()) {
        // The first pulse loads the count, which then reaches 0 after as many pulses again.
        if (state == State::load_next) return {reload + 1, 0};
        if (counted_out) return {};
        return {element == 0 ? 65536u : element, 0};
    }
    // OUT falls each time the element reaches 1; a count written meanwhile sets the periods
    // after the one under way.
    if (state == State::load_next) return {reload, reload};
    return {element > 1 ? element - 1 : reload, reload};
}

Pit8254::OutEdge Pit8254::next_edge(int counter) const
{
    if (counter < 0 || counter > 2) return {};
    return counters_[static_cast<std::size_t>(counter)].next_edge();
}

void Pit8254::write_control(std::uint8_t word)
{
    const unsigned select = word >> 6;
    if (select == 3) {
        // Read-back: bit 5 clear latches the counts, bit 4 clear the status, of the counters
        // named by bits 1 to 3.
        for (unsigned n = 0; n < 3; ++n) {
            if ((word & (2u << n)) == 0) continue;
            if ((word & 0x10) == 0) counters_[n].latch_status();
            if ((word & 0x20) == 0) counters_[n].latch_count();
        }
        return;
    }
    Counter& c = counters_[select];
    const unsigned access = (word >> 4) & 3;
    if (access == 0) {
        c.latch_count();
        return;
    }
    // A new control word restarts the counter's programming: byte order reset, latches dropped,
    // counting stopped until the new count is written.
    c.access = static_cast<std::uint8_t>(access);
    c.mode = static_cast<std::uint8_t>((word >> 1) & 7);
    if (c.mode > 5) c.mode = static_cast<std::uint8_t>(c.mode - 4);
    c.bcd = (word & 1) != 0;
    c.state = State::idle;
    c.new_count = false;
    c.write_high_next = false;
    c.read_high_next = false;
    c.latched = false;
    c.latch_high_next = false;
    c.status_latched = false;
}

void Pit8254::write(int reg, std::uint8_t value)
{
    if (reg == 3) {
        write_control(value);
    } else if (reg >= 0 && reg < 3) {
        counters_[static_cast<std::size_t>(reg)].write_count(value);
    }
}

std::uint8_t Pit8254::read(int reg)
{
    if (reg < 0 || reg > 2) return 0xFF; // the control word register cannot be read
    return counters_[static_cast<std::size_t>(reg)].read_byte();
}

void Pit8254::advance(std::uint64_t ticks)
{
    const std::uint64_t out0 = counters_[0].step(ticks);
    const std::uint64_t out1 = counters_[1].step(chained_ ? out0 : ticks);
    counters_[2].step(chained_ ? out1 : ticks);
}

} // namespace platform
