// The 8254 by its datasheet rules: control words, counter latch, read-back of counts and status,
// byte order per access mode, binary and BCD counting, and OUT in modes 0 to 5 with GATE high.
// Counting is worked out in closed form, so a step of any length costs the same.
//
// Known gaps: GATE is never low and never triggers (modes 1 and 5 wait for ever); a count of 1
// in modes 2 and 3, which the datasheet forbids, holds OUT at one level; BCD digits above 9 are
// taken at their binary weight, where the chip's behaviour is undefined.
#include "platform/pit8254/pit8254.h"

namespace platform::pit8254 {

std::uint32_t from_bcd(std::uint32_t digits)
{
    return (digits & 0xF) + 10 * ((digits >> 4) & 0xF) + 100 * ((digits >> 8) & 0xF) + 1000 * ((digits >> 12) & 0xF);
}

std::uint16_t to_bcd(std::uint32_t n)
{
    return static_cast<std::uint16_t>(n % 10 | (n / 10 % 10) << 4 | (n / 100 % 10) << 8 | (n / 1000 % 10) << 12);
}

bool Pit8254::Counter::output_high() const
{
    if (state != State::counting) return out_high;
    switch (mode) {
    case 0: return since >= reload;           // low until the terminal count, then high
    case 4: return since != reload;           // low for the one clock at the terminal count
    case 2: return phase + 1 != reload;       // low for the one clock the element holds 1
    case 3: return phase < high_half(reload); // high the first half (the longer one if odd)
    default: return out_high;
    }
}

std::uint16_t Pit8254::Counter::value() const { return bcd ? to_bcd(element) : static_cast<std::uint16_t>(element); }

void Pit8254::Counter::set_element()
{
    const std::uint64_t m = modulus();
    std::uint64_t v;
    if (mode == 2) {
        v = reload - phase;
    } else if (mode == 3) {
        // Counts down by two from the count made even, once in each half of the period.
        const std::uint64_t h = high_half(reload);
        const std::uint64_t into_half = phase < h ? phase : phase - h;
        v = (reload & ~1u) - 2 * into_half;
    } else {
        v = reload + m - since % m;
    }
    element = static_cast<std::uint32_t>(v % m);
}

void Pit8254::Counter::program(std::uint8_t word)
{
    // All control logic is reset: byte order, latches, counting stopped until a new count;
    // OUT goes low in mode 0 and high in every other mode.
    access = static_cast<std::uint8_t>((word >> 4) & 3);
    mode_bits = static_cast<std::uint8_t>((word >> 1) & 7);
    mode = static_cast<std::uint8_t>(mode_bits > 5 ? mode_bits - 4 : mode_bits);
    bcd = (word & 1) != 0;
    state = State::idle;
    null_count = true;
    pending = false;
    out_high = mode != 0;
    write_high_next = false;
    read_high_next = false;
    latched = false;
    latch_high_next = false;
    status_latched = false;
}

void Pit8254::Counter::first_byte()
{
    // Mode 0: the first byte of a new two-byte count stops the count and sets OUT low at once.
    // In the other modes it has no effect until the second byte.
    if (mode == 0 && (state == State::counting || state == State::load_next)) {
        state = State::stopped;
        out_high = false;
    }
}

void Pit8254::Counter::take_count(std::uint32_t raw)
{
    std::uint32_t n = bcd ? from_bcd(raw) % 10000 : raw;
    if (n == 0) n = modulus(); // 0 is the largest count: 65536, or 10000 in BCD
    written = n;
    null_count = true;
    switch (mode) {
    case 0:
        state = State::load_next;
        out_high = false;
        break;
    case 1:
    case 5: state = State::armed; break; // waits for a gate trigger
    case 4:
        // A new count retriggers the strobe. Written during the one-clock strobe, OUT stays
        // low until the next CLK ends it, as the chip's output is clocked.
        out_high = output_high();
        state = State::load_next;
        break;
    default:
        // Modes 2 and 3: a count written while counting waits for the end of the period (mode
        // 2) or of the half-cycle (mode 3) under way.
        if (state == State::counting) {
            pending = true;
        } else {
            state = State::load_next;
        }
        break;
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
            first_byte();
        } else {
            write_high_next = false;
            take_count(low_written | static_cast<std::uint32_t>(byte) << 8);
        }
        break;
    }
}

void Pit8254::Counter::load()
{
    reload = written;
    state = State::counting;
    null_count = false;
    pending = false;
    phase = 0;
    since = 0;
    set_element();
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
    if (status_latched) return; // as with the count, the first status latched holds
    status_latched = true;
    status = static_cast<std::uint8_t>((output_high() ? 0x80 : 0) | (null_count ? 0x40 : 0) | access << 4 |
                                       mode_bits << 1 | (bcd ? 1 : 0));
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

// Pulses until the phase next enters target (0 to reload-1): a whole period if it is there now.
std::uint64_t Pit8254::Counter::pulses_to(std::uint64_t target) const
{
    const std::uint64_t d = (target + reload - phase) % reload;
    return d == 0 ? reload : d;
}

std::uint64_t Pit8254::Counter::to_boundary() const
{
    if (mode == 3 && phase < high_half(reload)) return high_half(reload) - phase;
    return reload - phase;
}

std::uint64_t Pit8254::Counter::step_periodic(std::uint64_t pulses)
{
    std::uint64_t edges = 0;
    // OUT falls as the phase enters this; a count of 1 never moves OUT.
    const auto fall = [this] { return mode == 2 ? std::uint64_t{reload} - 1 : high_half(reload); };
    const auto falls_in = [&](std::uint64_t n) {
        if (reload < 2 || n == 0) return std::uint64_t{0};
        const std::uint64_t first = pulses_to(fall());
        return n < first ? 0 : 1 + (n - first) / reload;
    };
    if (pending) {
        const std::uint64_t boundary = to_boundary();
        if (pulses < boundary) {
            edges += falls_in(pulses);
            phase += pulses;
            set_element();
            return edges;
        }
        // Up to the boundary with the old count, then the new count is loaded: a mode 3
        // counter that ends its high half goes on in the low half of the new count.
        edges += falls_in(boundary - 1);
        const bool into_low = mode == 3 && phase < high_half(reload);
        reload = written;
        pending = false;
        null_count = false;
        phase = into_low ? high_half(reload) : 0;
        if (into_low && reload >= 2) ++edges;
        pulses -= boundary;
    }
    edges += falls_in(pulses);
    phase = (phase + pulses) % reload;
    set_element();
    return edges;
}

std::uint64_t Pit8254::Counter::step(std::uint64_t pulses)
{
    if (pulses == 0 || dead) return 0;
    if (state == State::load_next) {
        // The first pulse after the count is written moves it into the counting element; it
        // does not count.
        load();
        --pulses;
    }
    if (state != State::counting || pulses == 0) return 0;
    if (periodic()) return step_periodic(pulses);
    const std::uint64_t before = since;
    since += pulses;
    set_element();
    // Down-counting wraps past 0 and goes on; mode 4's strobe is OUT's one falling edge.
    return mode == 4 && before < reload && since >= reload ? 1 : 0;
}

Pit8254::OutEdge Pit8254::Counter::next_fall() const
{
    if (dead) return {};
    switch (mode) {
    case 4:
        if (state == State::load_next) return {std::uint64_t{written} + 1, 0};
        if (state == State::counting && since < reload) return {reload - since, 0};
        return {};
    case 2:
    case 3: {
        const auto fall_of = [this](std::uint32_t n) { return mode == 2 ? std::uint64_t{n} - 1 : high_half(n); };
        if (state == State::load_next) return written < 2 ? OutEdge{} : OutEdge{1 + fall_of(written), written};
        if (state != State::counting) return {};
        if (pending) {
            const std::uint64_t boundary = to_boundary();
            if (mode == 3 && phase < high_half(reload)) return written < 2 ? OutEdge{} : OutEdge{boundary, written};
            if (mode == 2 && phase + 1 < reload) return {reload - 1 - phase, written};
            return written < 2 ? OutEdge{} : OutEdge{boundary + fall_of(written), written};
        }
        if (reload < 2) return {};
        return {pulses_to(fall_of(reload)), reload};
    }
    default: return {}; // mode 0 only rises; modes 1 and 5 never start
    }
}

Pit8254::OutEdge Pit8254::Counter::next_rise() const
{
    if (dead) return {};
    switch (mode) {
    case 0:
        if (state == State::load_next) return {std::uint64_t{written} + 1, 0};
        if (state == State::counting && since < reload) return {reload - since, 0};
        return {};
    case 4:
        if (state == State::load_next) return {out_high ? std::uint64_t{written} + 2 : 1, 0};
        if (state == State::counting && since <= reload) return {reload + 1 - since, 0};
        return {};
    case 2:
    case 3: {
        // OUT rises as the period starts again; the first load finds it high already.
        if (state == State::load_next) return written < 2 ? OutEdge{} : OutEdge{std::uint64_t{written} + 1, written};
        if (state != State::counting) return {};
        if (pending) {
            if (written < 2) return {};
            if (mode == 3 && phase < high_half(reload)) {
                return {to_boundary() + written - high_half(written), written};
            }
            return {reload - phase, written};
        }
        if (reload < 2) return {};
        return {pulses_to(0), reload};
    }
    default: return {};
    }
}

Pit8254::OutEdge Pit8254::next_edge(int counter, Edge edge) const
{
    if (counter < 0 || counter > 2) return {};
    const Counter& c = counters_[static_cast<std::size_t>(counter)];
    return edge == Edge::falling ? c.next_fall() : c.next_rise();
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
    if ((word & 0x30) == 0) {
        c.latch_count();
        return;
    }
    c.program(word);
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

} // namespace platform::pit8254
