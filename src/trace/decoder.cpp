// Follows the 8255 and the 8254 through the trace: the 8254's byte order, latches and read-back
// by the datasheet, the 8255's directions from its mode word, and what that says of the lines.
#include "trace/decoder.h"

#include "board/p2_pins.h"

#include <cinttypes>
#include <cstdio>

namespace trace {

namespace {

// Register offsets within the board's block.
constexpr int ppi_control_offset = 3, counter_offset = 8, pit_control_offset = 11;
constexpr std::uint16_t block_span = 16;

// The bits of each port (A, B, C) that the mode word makes inputs.
std::array<std::uint8_t, 3> input_masks(std::uint8_t mode)
{
    return {static_cast<std::uint8_t>(mode & 0x10 ? 0xFF : 0), static_cast<std::uint8_t>(mode & 0x02 ? 0xFF : 0),
            static_cast<std::uint8_t>((mode & 0x01 ? 0x0F : 0) | (mode & 0x08 ? 0xF0 : 0))};
}

// Modes 6 and 7 of the control word are modes 2 and 3.
int pit_mode(std::uint8_t word)
{
    const int mode = (word >> 1) & 7;
    return mode >= 6 ? mode - 4 : mode;
}

Event event_for(const Access& a, EventKind kind, int offset)
{
    Event e;
    e.kind = kind;
    e.t_us = a.t_us;
    e.last_us = a.last_us;
    e.times = a.count;
    e.out = a.out;
    e.port = a.port;
    e.value = a.value;
    e.offset = offset;
    return e;
}

// One event of a run that stands for only part of it: `times` of its accesses, at t_us alone
// or from t_us to last_us.
Event part(Event e, std::uint64_t times, std::int64_t t_us, std::int64_t last_us)
{
    e.times = times;
    e.t_us = t_us;
    e.last_us = times > 1 ? last_us : t_us;
    return e;
}

void ppi_access(DecoderState& s, const Access& a, int offset, std::vector<Event>& events)
{
    const int port = offset;
    Event e = event_for(a, a.out ? EventKind::ppi_write : EventKind::ppi_read, offset);
    e.unit = port;
    std::uint8_t inputs = 0;
    if (s.mode_word) {
        inputs = input_masks(*s.mode_word)[static_cast<std::size_t>(port)];
        e.direction_known = true;
        e.input = inputs != 0;
        e.inputs = inputs;
    }
    auto& lines = s.lines;
    const auto p = static_cast<std::size_t>(port);
    if (a.out) {
        s.latch[p] = a.value;
        if (s.mode_word) {
            const auto outputs = static_cast<std::uint8_t>(~inputs);
            lines.known[p] |= outputs;
            lines.level[p] = static_cast<std::uint8_t>((lines.level[p] & inputs) | (a.value & outputs));
        }
    } else {
        // An input reads the lines, an output its latch, which is what it drives onto them.
        lines.known[p] = 0xFF;
        lines.level[p] = a.value;
    }
    events.push_back(e);
}

void ppi_control(DecoderState& s, const Access& a, std::vector<Event>& events)
{
    if (!a.out) {
        events.push_back(event_for(a, EventKind::ppi_control_read, ppi_control_offset));
        return;
    }
    if (a.value & 0x80) {
        events.push_back(event_for(a, EventKind::ppi_mode, ppi_control_offset));
        // A mode word clears every output latch; what the inputs see is unknown until read.
        s.mode_word = a.value;
        s.latch = {};
        const auto inputs = input_masks(a.value);
        for (std::size_t p = 0; p < 3; ++p) {
            s.lines.known[p] = static_cast<std::uint8_t>(~inputs[p]);
            s.lines.level[p] = 0;
        }
        return;
    }
    Event e = event_for(a, EventKind::ppi_bit, ppi_control_offset);
    e.unit = 2;
    e.bit = (a.value >> 1) & 7;
    e.level = (a.value & 1) != 0;
    const auto mask = static_cast<std::uint8_t>(1u << e.bit);
    s.latch[2] = static_cast<std::uint8_t>(e.level ? s.latch[2] | mask : s.latch[2] & ~mask);
    if (s.mode_word && !(input_masks(*s.mode_word)[2] & mask)) {
        s.lines.known[2] |= mask;
        s.lines.level[2] = static_cast<std::uint8_t>(e.level ? s.lines.level[2] | mask : s.lines.level[2] & ~mask);
    }
    events.push_back(e);
}

// A byte of a count that no whole count takes, said before whatever replaced it.
void lone_byte(CounterState& c, int counter, std::uint16_t port, bool out, std::vector<Event>& events)
{
    const bool pending = out ? c.write_low_pending : c.read_low_pending;
    if (!pending) return;
    if (out ? c.write_low_told : c.read_low_told) {
        (out ? c.write_low_pending : c.read_low_pending) = false; // said already, at its own time
        return;
    }
    Event e;
    e.kind = out ? EventKind::count_byte_write : EventKind::count_byte_read;
    e.t_us = e.last_us = out ? c.write_low_us : c.read_low_us;
    e.out = out;
    e.port = port;
    e.value = out ? c.write_low : c.read_low;
    e.unit = counter;
    e.offset = counter_offset + counter;
    e.bcd = c.bcd;
    e.byte_note = ByteNote::low_without_high;
    events.push_back(e);
    (out ? c.write_low_pending : c.read_low_pending) = false;
}

void pit_control(DecoderState& s, const Access& a, std::vector<Event>& events)
{
    const std::uint8_t w = a.value;
    const int select = w >> 6;
    if (select == 3) {
        Event e = event_for(a, EventKind::pit_read_back, pit_control_offset);
        e.counters = static_cast<std::uint8_t>((w >> 1) & 7);
        e.latch_count = (w & 0x20) == 0;
        e.latch_status = (w & 0x10) == 0;
        for (int n = 0; n < 3; ++n) {
            if (!(e.counters & (1 << n))) continue;
            CounterState& c = s.counters[static_cast<std::size_t>(n)];
            // A latch already holding is kept until read, as for the latch command.
            if (e.latch_count) c.count_latched = true;
            if (e.latch_status) c.status_latched = true;
        }
        events.push_back(e);
        return;
    }
    CounterState& c = s.counters[static_cast<std::size_t>(select)];
    const int access = (w >> 4) & 3;
    Event e = event_for(a, access == 0 ? EventKind::pit_latch : EventKind::pit_control, pit_control_offset);
    e.unit = select;
    if (access == 0) {
        c.count_latched = true; // a second latch before the count is read out changes nothing
        events.push_back(e);
        return;
    }
    const auto counter_port = static_cast<std::uint16_t>(s.base + counter_offset + select);
    lone_byte(c, select, counter_port, true, events);
    lone_byte(c, select, counter_port, false, events);
    c.access = access;
    c.mode = pit_mode(w);
    c.bcd = (w & 1) != 0;
    c.count_latched = c.status_latched = false;
    e.access = c.access;
    e.mode = c.mode;
    e.bcd = c.bcd;
    events.push_back(e);
}

void count_write(CounterState& c, const Access& a, int counter, std::vector<Event>& events)
{
    Event e = event_for(a, EventKind::count_load, counter_offset + counter);
    e.unit = counter;
    e.bcd = c.bcd;
    const std::uint8_t v = a.value;
    if (c.access == 0) {
        e.kind = EventKind::count_byte_write;
        e.byte_note = ByteNote::no_control_word;
        events.push_back(e);
        return;
    }
    if (c.access != 3) {
        e.number = c.access == 1 ? v : static_cast<std::uint32_t>(v) << 8;
        c.loaded = e.number;
        events.push_back(e);
        return;
    }
    std::uint64_t left = a.count;
    if (c.write_low_pending) {
        Event whole = part(e, 1, a.t_us, a.t_us);
        whole.number = static_cast<std::uint32_t>(v) << 8 | c.write_low;
        c.loaded = whole.number;
        c.write_low_pending = false;
        events.push_back(whole);
        --left;
    }
    if (left >= 2) {
        Event pairs = part(e, left / 2, a.t_us, a.last_us);
        pairs.number = static_cast<std::uint32_t>(v) * 257;
        c.loaded = pairs.number;
        events.push_back(pairs);
    }
    if (left % 2) {
        c.write_low_pending = true;
        c.write_low_told = false;
        c.write_low = v;
        c.write_low_us = a.last_us;
    }
}

void count_read(CounterState& c, const Access& a, int counter, std::vector<Event>& events)
{
    Event e = event_for(a, EventKind::count_read, counter_offset + counter);
    e.unit = counter;
    e.bcd = c.bcd;
    const std::uint8_t v = a.value;
    std::uint64_t left = a.count;
    if (c.status_latched) {
        Event status = part(e, 1, a.t_us, a.t_us);
        status.kind = EventKind::status_read;
        status.access = (v >> 4) & 3;
        status.mode = pit_mode(v);
        status.bcd = (v & 1) != 0;
        events.push_back(status);
        c.status_latched = false;
        if (--left == 0) return;
    }
    if (c.access == 0) {
        Event lone = part(e, left, a.t_us, a.last_us);
        lone.kind = EventKind::count_byte_read;
        lone.byte_note = ByteNote::no_control_word;
        events.push_back(lone);
        return;
    }
    if (c.access != 3) {
        const std::uint32_t number = c.access == 1 ? v : static_cast<std::uint32_t>(v) << 8;
        if (c.count_latched) {
            Event latched = part(e, 1, a.t_us, a.t_us);
            latched.number = number;
            latched.latched = true;
            events.push_back(latched);
            c.count_latched = false;
            --left;
        }
        if (left) {
            Event live = part(e, left, a.t_us, a.last_us);
            live.number = number;
            events.push_back(live);
        }
        return;
    }
    // Low byte then high byte; a latched count is released once both are read.
    if (c.read_low_pending) {
        Event whole = part(e, 1, a.t_us, a.t_us);
        whole.number = static_cast<std::uint32_t>(v) << 8 | c.read_low;
        whole.latched = c.count_latched;
        c.count_latched = false;
        c.read_low_pending = false;
        events.push_back(whole);
        --left;
    }
    if (left >= 2 && c.count_latched) {
        Event latched = part(e, 1, a.t_us, a.t_us);
        latched.number = static_cast<std::uint32_t>(v) * 257;
        latched.latched = true;
        c.count_latched = false;
        events.push_back(latched);
        left -= 2;
    }
    if (left >= 2) {
        Event live = part(e, left / 2, a.t_us, a.last_us);
        live.number = static_cast<std::uint32_t>(v) * 257;
        events.push_back(live);
    }
    if (left % 2) {
        c.read_low_pending = true;
        c.read_low_told = false;
        c.read_low = v;
        c.read_low_us = a.last_us;
    }
}

} // namespace

DecoderState make_decoder(std::optional<std::uint16_t> base)
{
    DecoderState s;
    if (base) {
        s.base = *base;
        s.base_known = true;
    }
    return s;
}

void decode(DecoderState& s, const Access& a, std::vector<Event>& events)
{
    if (!s.base_known) {
        s.base = static_cast<std::uint16_t>(a.port & ~(block_span - 1));
        s.base_known = true;
    }
    const int offset = static_cast<int>(a.port) - static_cast<int>(s.base);
    if (offset < 0 || offset >= block_span) {
        events.push_back(event_for(a, a.refused ? EventKind::refused : EventKind::outside_access, offset));
        return;
    }
    if (a.refused) {
        events.push_back(event_for(a, EventKind::refused, offset));
        return;
    }
    if (offset < ppi_control_offset) return ppi_access(s, a, offset, events);
    if (offset == ppi_control_offset) return ppi_control(s, a, events);
    if (offset >= counter_offset && offset < pit_control_offset) {
        const int counter = offset - counter_offset;
        CounterState& c = s.counters[static_cast<std::size_t>(counter)];
        return a.out ? count_write(c, a, counter, events) : count_read(c, a, counter, events);
    }
    if (offset == pit_control_offset) {
        if (a.out) return pit_control(s, a, events);
        // The 8254's control word register cannot be read either.
        events.push_back(event_for(a, EventKind::unused_access, offset));
        return;
    }
    events.push_back(event_for(a, EventKind::unused_access, offset));
}

void finish(DecoderState& s, std::vector<Event>& events)
{
    for (int n = 0; n < 3; ++n) {
        CounterState& c = s.counters[static_cast<std::size_t>(n)];
        const auto port = static_cast<std::uint16_t>(s.base + counter_offset + n);
        lone_byte(c, n, port, true, events);
        lone_byte(c, n, port, false, events);
    }
}

bool byte_waiting(const DecoderState& s)
{
    for (const CounterState& c : s.counters)
        if ((c.write_low_pending && !c.write_low_told) || (c.read_low_pending && !c.read_low_told)) return true;
    return false;
}

void tell_waiting_bytes(DecoderState& s, std::vector<Event>& events)
{
    for (int n = 0; n < 3; ++n) {
        CounterState& c = s.counters[static_cast<std::size_t>(n)];
        const auto port = static_cast<std::uint16_t>(s.base + counter_offset + n);
        for (const bool out : {true, false}) {
            bool& told = out ? c.write_low_told : c.read_low_told;
            if (!(out ? c.write_low_pending : c.read_low_pending) || told) continue;
            lone_byte(c, n, port, out, events);
            events.back().byte_note = ByteNote::high_byte_to_come;
            (out ? c.write_low_pending : c.read_low_pending) = true; // still waiting for its partner
            told = true;
        }
    }
}

void follow(Waveform& wave, const DecoderState& s, const std::vector<Event>& events)
{
    wave.lines = s.lines;
    for (std::size_t p = 0; p < 3; ++p) wave.lines.level[p] &= wave.lines.known[p]; // unknown bits compare equal
    wave.mode_word = s.mode_word;
    for (const Event& e : events) {
        const auto n = static_cast<std::size_t>(e.unit);
        if (e.kind == EventKind::count_load) wave.loaded[n] = e.number;
        if (e.kind == EventKind::count_read) wave.read[n] = e.number;
    }
}

std::optional<std::uint32_t> counter_period(const CounterState& c)
{
    if (!c.loaded) return std::nullopt;
    const std::uint32_t raw = *c.loaded;
    if (!c.bcd) return raw == 0 ? 65536u : raw;
    const std::uint32_t decimal = (raw >> 12 & 15) * 1000 + (raw >> 8 & 15) * 100 + (raw >> 4 & 15) * 10 + (raw & 15);
    return decimal == 0 ? 10000u : decimal;
}

// By hand: decode writes a time on every line, and formatted output was a tenth of its time.
std::string format_ms(std::int64_t t_us)
{
    if (t_us < 0) {
        char text[40];
        std::snprintf(text, sizeof text, "%" PRId64 ".%03" PRId64 " ms", t_us / 1000, t_us % 1000);
        return text;
    }
    char text[32];
    char* end = text + sizeof text;
    char* p = end;
    *--p = 's';
    *--p = 'm';
    *--p = ' ';
    std::int64_t v = t_us;
    for (int i = 0; i < 3; ++i, v /= 10) *--p = static_cast<char>('0' + v % 10);
    *--p = '.';
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    return std::string(p, end);
}

std::string line_signal(int port, int bit)
{
    return std::string("P") + static_cast<char>('A' + port) + static_cast<char>('0' + bit);
}

int line_pin(int port, int bit) { return connector_pin(line_signal(port, bit)); }

std::string register_name(std::uint16_t port, const DecoderState& s)
{
    const int offset = static_cast<int>(port) - static_cast<int>(s.base);
    char text[64];
    if (offset < 0 || offset >= block_span) {
        std::snprintf(text, sizeof text, "port %u (0x%X)", static_cast<unsigned>(port), static_cast<unsigned>(port));
        return text;
    }
    if (offset < ppi_control_offset) return std::string("8255 port ") + static_cast<char>('A' + offset);
    if (offset == ppi_control_offset) return "8255 control";
    if (offset >= counter_offset && offset < pit_control_offset)
        return "8254 counter " + std::to_string(offset - counter_offset);
    if (offset == pit_control_offset) return "8254 control";
    return "unused offset " + std::to_string(offset);
}

namespace {

const char* access_words(int access)
{
    switch (access) {
    case 1: return "LSB only";
    case 2: return "MSB only";
    case 3: return "LSB then MSB";
    default: return "latch";
    }
}

// A count as the counter takes it: binary, or four BCD digits. A loaded 0 is the largest count.
std::string count_text(std::uint32_t number, bool bcd, bool load)
{
    char text[32];
    if (bcd) std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(number & 0xFFFF));
    else std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(number));
    std::string t = text;
    if (load && (number & 0xFFFF) == 0) t += bcd ? " (10000)" : " (65536)";
    if (bcd) t += " BCD";
    return t;
}

std::string hex(std::uint8_t v)
{
    static const char digits[] = "0123456789ABCDEF";
    const char text[4] = {'0', 'x', digits[v >> 4], digits[v & 15]};
    return std::string(text, 4);
}

std::string mode_word_text(std::uint8_t w)
{
    std::string t = "8255 mode word " + hex(w) + ": ";
    const int group_a = (w >> 5) & 3;
    if (group_a) t += "group A mode " + std::to_string(group_a >= 2 ? 2 : 1) + ", ";
    if (w & 0x04) t += "group B mode 1, ";
    t += std::string("A ") + (w & 0x10 ? "in" : "out") + ", B " + (w & 0x02 ? "in" : "out") + ", C low " +
         (w & 0x01 ? "in" : "out") + ", C high " + (w & 0x08 ? "in" : "out");
    return t;
}

std::string counters_text(std::uint8_t counters)
{
    std::vector<int> list;
    for (int n = 0; n < 3; ++n)
        if (counters & (1 << n)) list.push_back(n);
    if (list.empty()) return "no counter";
    if (list.size() == 1) return "counter " + std::to_string(list[0]);
    std::string t = "counters ";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) t += i + 1 == list.size() ? " and " : ", ";
        t += std::to_string(list[i]);
    }
    return t;
}

} // namespace

std::string describe(const Event& e, const DecoderState& s)
{
    const std::string reg = register_name(e.port, s);
    const std::string arrow = e.out ? " <- " : " -> ";
    const std::string counter = "8254 counter " + std::to_string(e.unit);
    switch (e.kind) {
    case EventKind::ppi_write: {
        if (!e.input) return reg + arrow + hex(e.value);
        // Port C's halves may differ: name the half that only latches.
        const std::uint8_t inputs = e.inputs;
        const char* which = e.unit != 2 || inputs == 0xFF ? "an input"
                            : inputs == 0x0F              ? "C low is an input"
                                                          : "C high is an input";
        return reg + arrow + hex(e.value) + " (" + which + ": only the latch takes it)";
    }
    case EventKind::ppi_read:
        return reg + arrow + hex(e.value) + (e.direction_known && !e.input ? " (an output: its latch)" : "");
    case EventKind::ppi_mode: return mode_word_text(e.value);
    case EventKind::ppi_bit: return "8255 port C bit " + std::to_string(e.bit) + (e.level ? " set" : " reset");
    case EventKind::ppi_control_read:
        return reg + arrow + hex(e.value) + " (the 8255's control register cannot be read)";
    case EventKind::pit_control:
        return "8254 control: counter " + std::to_string(e.unit) + ", " + access_words(e.access) + ", mode " +
               std::to_string(e.mode) + (e.bcd ? ", BCD" : ", binary");
    case EventKind::pit_latch: return "8254 latch counter " + std::to_string(e.unit);
    case EventKind::pit_read_back: {
        std::string what = e.latch_count && e.latch_status ? "count and status"
                           : e.latch_count                 ? "count"
                           : e.latch_status                ? "status"
                                                           : "";
        if (what.empty()) return "8254 read-back latching nothing (" + counters_text(e.counters) + ")";
        return "8254 read-back: latch " + what + " of " + counters_text(e.counters);
    }
    case EventKind::count_load: return counter + ": load " + count_text(e.number, e.bcd, true);
    case EventKind::count_read:
        return counter + " read " + count_text(e.number, e.bcd, false) + (e.latched ? " (latched)" : " (not latched)");
    case EventKind::count_byte_write:
    case EventKind::count_byte_read:
        return counter + arrow + hex(e.value) +
               (e.byte_note == ByteNote::no_control_word     ? " (byte order unknown: no control word yet)"
                : e.byte_note == ByteNote::high_byte_to_come ? (e.out ? " (a low byte; its high byte is still to come)"
                                                                      : " (a low byte; its high byte is still unread)")
                : e.out                                      ? " (a low byte whose high byte never came)"
                                                             : " (a low byte whose high byte was never read)");
    case EventKind::status_read:
        return counter + " status " + hex(e.value) + ": output " + (e.value & 0x80 ? "high" : "low") +
               (e.value & 0x40 ? ", count not yet loaded, " : ", count loaded, ") + access_words(e.access) + ", mode " +
               std::to_string(e.mode) + (e.bcd ? ", BCD" : ", binary");
    case EventKind::unused_access:
        return reg + arrow + hex(e.value) +
               (e.offset == pit_control_offset ? " (the 8254's control register cannot be read)" : "");
    case EventKind::outside_access: {
        char block[64];
        std::snprintf(block, sizeof block, ", outside the board's block %u-%u", static_cast<unsigned>(s.base),
                      static_cast<unsigned>(s.base + block_span - 1));
        return reg + arrow + hex(e.value) + block;
    }
    case EventKind::refused: return "refused: " + reg + arrow + hex(e.value) + " (never reached the board)";
    }
    return reg;
}

std::string decode_text_line(const Event& e, const DecoderState& s)
{
    std::string line = format_ms(e.t_us) + "  " + describe(e, s);
    if (e.times > 1) line += " (" + std::to_string(e.times) + " times, until " + format_ms(e.last_us) + ")";
    return line;
}

namespace {

const char* kind_name(EventKind kind)
{
    switch (kind) {
    case EventKind::ppi_write: return "port_write";
    case EventKind::ppi_read: return "port_read";
    case EventKind::ppi_mode: return "mode_word";
    case EventKind::ppi_bit: return "port_c_bit";
    case EventKind::ppi_control_read: return "control_read";
    case EventKind::pit_control: return "counter_control";
    case EventKind::pit_latch: return "counter_latch";
    case EventKind::pit_read_back: return "read_back";
    case EventKind::count_load: return "count_load";
    case EventKind::count_read: return "count_read";
    case EventKind::count_byte_write: return "count_byte_write";
    case EventKind::count_byte_read: return "count_byte_read";
    case EventKind::status_read: return "status_read";
    case EventKind::unused_access: return "unused";
    case EventKind::outside_access: return "outside";
    case EventKind::refused: return "refused";
    }
    return "";
}

// Every text here is our own ASCII; quotes and backslashes are escaped all the same.
void add_string(std::string& out, const char* key, const std::string& value)
{
    out += ",\"";
    out += key;
    out += "\":\"";
    for (char ch : value) {
        if (ch == '"' || ch == '\\') out += '\\';
        out += ch;
    }
    out += '"';
}

void add_number(std::string& out, const char* key, std::uint64_t value)
{
    out += ",\"";
    out += key;
    out += "\":";
    out += std::to_string(value);
}

void add_bool(std::string& out, const char* key, bool value)
{
    out += ",\"";
    out += key;
    out += value ? "\":true" : "\":false";
}

} // namespace

std::string decode_json_line(const Event& e, const DecoderState& s)
{
    std::string out = "{\"t_us\":" + std::to_string(e.t_us);
    if (e.times > 1) {
        add_number(out, "times", e.times);
        add_number(out, "last_us", static_cast<std::uint64_t>(e.last_us));
    }
    add_string(out, "event", kind_name(e.kind));
    add_string(out, "register", register_name(e.port, s));
    add_number(out, "port", e.port);
    add_string(out, "dir", e.out ? "out" : "in");
    add_number(out, "value", e.value);
    switch (e.kind) {
    case EventKind::ppi_write:
    case EventKind::ppi_read:
        add_string(out, "port_name", std::string(1, static_cast<char>('A' + e.unit)));
        if (e.direction_known) add_string(out, "direction", e.input ? "in" : "out");
        break;
    case EventKind::ppi_mode:
        add_string(out, "a", e.value & 0x10 ? "in" : "out");
        add_string(out, "b", e.value & 0x02 ? "in" : "out");
        add_string(out, "c_low", e.value & 0x01 ? "in" : "out");
        add_string(out, "c_high", e.value & 0x08 ? "in" : "out");
        break;
    case EventKind::ppi_bit:
        add_number(out, "bit", static_cast<std::uint64_t>(e.bit));
        add_number(out, "level", e.level ? 1 : 0);
        break;
    case EventKind::pit_control:
    case EventKind::status_read:
        add_number(out, "counter", static_cast<std::uint64_t>(e.unit));
        add_string(out, "access", access_words(e.access));
        add_number(out, "mode", static_cast<std::uint64_t>(e.mode));
        add_bool(out, "bcd", e.bcd);
        if (e.kind == EventKind::status_read) {
            add_number(out, "output", e.value & 0x80 ? 1 : 0);
            add_bool(out, "null_count", (e.value & 0x40) != 0);
        }
        break;
    case EventKind::pit_latch: add_number(out, "counter", static_cast<std::uint64_t>(e.unit)); break;
    case EventKind::pit_read_back: {
        out += ",\"counters\":[";
        bool first = true;
        for (int n = 0; n < 3; ++n) {
            if (!(e.counters & (1 << n))) continue;
            if (!first) out += ',';
            out += static_cast<char>('0' + n);
            first = false;
        }
        out += ']';
        add_bool(out, "latch_count", e.latch_count);
        add_bool(out, "latch_status", e.latch_status);
        break;
    }
    case EventKind::count_load:
    case EventKind::count_read:
        add_number(out, "counter", static_cast<std::uint64_t>(e.unit));
        add_number(out, e.kind == EventKind::count_load ? "loaded" : "reading", e.number);
        add_bool(out, "bcd", e.bcd);
        if (e.kind == EventKind::count_read) add_bool(out, "latched", e.latched);
        break;
    case EventKind::count_byte_write:
    case EventKind::count_byte_read:
        add_number(out, "counter", static_cast<std::uint64_t>(e.unit));
        if (e.byte_note == ByteNote::high_byte_to_come) add_bool(out, "partner_pending", true);
        break;
    case EventKind::refused: add_bool(out, "refused", true); break;
    case EventKind::ppi_control_read:
    case EventKind::unused_access:
    case EventKind::outside_access: break;
    }
    add_string(out, "text", describe(e, s));
    out += '}';
    return out;
}

} // namespace trace
