// Counted from the decoder's events as they stream by; memory stays at the fixed tables and one
// entry per address the trace touched.
#include "trace/summary.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace trace {

namespace {

std::string hex(unsigned v)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", v);
    return text;
}

// A control word in words: "0x34 (LSB then MSB, mode 2, binary)".
std::string control_word_text(std::uint8_t w)
{
    static const char* const access[] = {"latch", "LSB only", "MSB only", "LSB then MSB"};
    int mode = (w >> 1) & 7;
    if (mode >= 6) mode -= 4;
    return hex(w) + " (" + access[(w >> 4) & 3] + ", mode " + std::to_string(mode) + (w & 1 ? ", BCD)" : ", binary)");
}

// A load of 0 is the largest count, as decode says it.
std::string count_text(std::uint32_t n, bool bcd, bool load)
{
    char text[32];
    std::snprintf(text, sizeof text, bcd ? "%04X" : "%u", static_cast<unsigned>(n));
    std::string t = text;
    if (load && (n & 0xFFFF) == 0) t += bcd ? " (10000)" : " (65536)";
    return bcd ? t + " BCD" : t;
}

void note(SummaryValues& v, const Event& e)
{
    if (v.count == 0) {
        v.first = e.number;
        v.first_bcd = e.bcd;
    }
    v.count += e.times;
    v.last = e.number;
    v.last_bcd = e.bcd;
}

std::string plural(std::uint64_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string values_text(const SummaryValues& v, const char* one, const char* many, bool loads)
{
    if (v.count == 0) return std::string("no ") + many;
    std::string t = plural(v.count, one, many) + " (first " + count_text(v.first, v.first_bcd, loads);
    if (v.count > 1) t += ", last " + count_text(v.last, v.last_bcd, loads);
    return t + ")";
}

std::string register_of(int key, const DecoderState& s)
{
    return register_name(static_cast<std::uint16_t>(key < 16 ? s.base + key : key - 16), s);
}

int address_of(int key, const DecoderState& s) { return key < 16 ? s.base + key : key - 16; }

} // namespace

void summarise_access(TraceSummary& sum, const Access& a, const DecoderState& s)
{
    const int offset = static_cast<int>(a.port) - static_cast<int>(s.base);
    const int key = offset >= 0 && offset < 16 ? offset : 16 + a.port;
    sum.registers[key][a.out ? 1 : 0] += a.count;
    sum.accesses += a.count;
    if (!sum.first_us) sum.first_us = a.t_us;
    sum.last_us = std::max(sum.last_us, a.last_us);
}

void summarise_event(TraceSummary& sum, const TimedEvent& timed)
{
    const Event& e = timed.event;
    const auto unit = static_cast<std::size_t>(e.unit);
    auto mark = [&](int port, std::uint8_t bits, bool LineSummary::*what) {
        for (int b = 0; b < 8; ++b)
            if (bits & (1u << b)) sum.lines[static_cast<std::size_t>(port * 8 + b)].*what = true;
    };
    switch (e.kind) {
    case EventKind::pit_control: {
        CounterSummary& c = sum.counters[unit];
        if (c.control_words == 0) c.first_word = e.value;
        c.control_words += e.times;
        c.last_word = e.value;
        break;
    }
    case EventKind::count_load: note(sum.counters[unit].loads, e); break;
    case EventKind::count_read: note(sum.counters[unit].reads, e); break;
    case EventKind::ppi_write:
        // Before a mode word every port is an input (the 8255's reset): a write drives nothing.
        if (e.direction_known) mark(e.unit, static_cast<std::uint8_t>(~e.inputs), &LineSummary::driven);
        break;
    case EventKind::ppi_read: mark(e.unit, e.direction_known ? e.inputs : 0xFF, &LineSummary::read); break;
    case EventKind::ppi_bit:
        if (timed.wave.mode_word) {
            const std::uint8_t mode = *timed.wave.mode_word;
            const bool input = e.bit < 4 ? (mode & 0x01) : (mode & 0x08);
            if (!input) mark(2, static_cast<std::uint8_t>(1u << e.bit), &LineSummary::driven);
        }
        break;
    default: break;
    }
    if (!timed.moves_wave) return;
    for (std::size_t p = 0; p < 3; ++p)
        for (int b = 0; b < 8; ++b) {
            const auto mask = static_cast<std::uint8_t>(1u << b);
            if (!(timed.wave.lines.known[p] & mask)) continue;
            LineSummary& line = sum.lines[p * 8 + static_cast<std::size_t>(b)];
            (timed.wave.lines.level[p] & mask ? line.high : line.low) = true;
        }
}

std::string summary_text(const TraceSummary& sum, const DecoderState& s)
{
    std::string t;
    if (!sum.first_us) {
        t += "no accesses\n";
    } else {
        t += "duration " + format_ms(sum.last_us - *sum.first_us) + ", from " + format_ms(*sum.first_us) + " to " +
             format_ms(sum.last_us) + ": " + plural(sum.accesses, "access", "accesses") + "\n";
    }
    if (!sum.registers.empty()) {
        t += "accesses by register:\n";
        for (const auto& [key, n] : sum.registers) {
            char row[128];
            std::snprintf(row, sizeof row, "  %-28s %10llu read %10llu written\n", register_of(key, s).c_str(),
                          static_cast<unsigned long long>(n[0]), static_cast<unsigned long long>(n[1]));
            t += row;
        }
    }
    if (sum.counters_told[0] || sum.counters_told[1] || sum.counters_told[2]) t += "counters:\n";
    for (std::size_t n = 0; n < 3; ++n) {
        if (!sum.counters_told[n]) continue;
        const CounterSummary& c = sum.counters[n];
        t += "  counter " + std::to_string(n) + ": ";
        if (c.control_words == 0) {
            t += "no control words";
        } else {
            t +=
                plural(c.control_words, "control word", "control words") + " (first " + control_word_text(c.first_word);
            if (c.control_words > 1) t += ", last " + control_word_text(c.last_word);
            t += ")";
        }
        t += "; " + values_text(c.loads, "load", "loads", true) + "; " + values_text(c.reads, "read", "reads", false) +
             "\n";
    }
    if (sum.ports[0] || sum.ports[1] || sum.ports[2]) t += "lines:\n";
    for (int p = 0; p < 3; ++p)
        for (int b = 0; b < 8 && sum.ports[static_cast<std::size_t>(p)]; ++b) {
            const LineSummary& l = sum.lines[static_cast<std::size_t>(p * 8 + b)];
            char row[96];
            const char* levels = l.low && l.high ? "0 and 1" : l.low ? "0" : l.high ? "1" : "never known";
            std::snprintf(row, sizeof row, "  %s (pin %d)%s %-10s %-8s levels %s\n", line_signal(p, b).c_str(),
                          line_pin(p, b), line_pin(p, b) < 10 ? " " : "", l.driven ? "driven" : "not driven",
                          l.read ? "read" : "not read", levels);
            t += row;
        }
    if (sum.replay) {
        const ReplayOutcome& r = *sum.replay;
        t += "replay: ";
        if (r.differing)
            t += std::to_string(r.differing) + " of " + std::to_string(r.compared) +
                 " reads differ from the simulated board; the first: " + r.first_difference + "\n";
        else t += "all " + std::to_string(r.compared) + " reads agree with the simulated board\n";
        if (r.stopped) t += "replay: stopped where the trace's time goes back\n";
    }
    return t;
}

std::string summary_json(const TraceSummary& sum, const DecoderState& s)
{
    using json = nlohmann::ordered_json;
    json o;
    o["accesses"] = sum.accesses;
    if (sum.first_us) {
        o["first_us"] = *sum.first_us;
        o["last_us"] = sum.last_us;
        o["duration_us"] = sum.last_us - *sum.first_us;
    }
    json registers = json::array();
    for (const auto& [key, n] : sum.registers)
        registers.push_back(
            {{"register", register_of(key, s)}, {"port", address_of(key, s)}, {"in", n[0]}, {"out", n[1]}});
    o["registers"] = registers;
    json counters = json::array();
    auto values = [](const SummaryValues& v) {
        json j = {{"count", v.count}};
        if (v.count) {
            j["first"] = v.first;
            j["last"] = v.last;
        }
        return j;
    };
    for (std::size_t n = 0; n < 3; ++n) {
        if (!sum.counters_told[n]) continue;
        const CounterSummary& c = sum.counters[n];
        json j = {{"counter", n}, {"control_words", c.control_words}};
        if (c.control_words) {
            j["first_control_word"] = c.first_word;
            j["last_control_word"] = c.last_word;
        }
        j["loads"] = values(c.loads);
        j["reads"] = values(c.reads);
        counters.push_back(j);
    }
    o["counters"] = counters;
    json lines = json::array();
    for (int p = 0; p < 3; ++p)
        for (int b = 0; b < 8 && sum.ports[static_cast<std::size_t>(p)]; ++b) {
            const LineSummary& l = sum.lines[static_cast<std::size_t>(p * 8 + b)];
            json levels = json::array();
            if (l.low) levels.push_back(0);
            if (l.high) levels.push_back(1);
            lines.push_back({{"signal", line_signal(p, b)},
                             {"pin", line_pin(p, b)},
                             {"driven", l.driven},
                             {"read", l.read},
                             {"levels", levels}});
        }
    o["lines"] = lines;
    if (sum.replay) {
        const ReplayOutcome& r = *sum.replay;
        json j = {{"compared", r.compared},
                  {"differing", r.differing},
                  {"not_compared", r.not_compared},
                  {"stopped", r.stopped}};
        if (r.differing) j["first_difference"] = r.first_difference;
        o["replay"] = j;
    }
    return o.dump() + "\n";
}

} // namespace trace
