// The register trace in the board's own terms: each access (or folded run) becomes what the
// 8255 or 8254 made of it, by following the chips' state as the datasheets give it (the 8254's
// byte order and latches, the 8255's mode word), and the 24 connector lines as far as the
// accesses show them.
#pragma once

#include "trace/trace_reader.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trace {

enum class EventKind : std::uint8_t {
    ppi_write, // unit: port 0-2
    ppi_read,
    ppi_mode,         // the 8255 mode word
    ppi_bit,          // port C bit set/reset: bit, level
    ppi_control_read, // the 8255's control register read (it has no value to give)
    pit_control,      // a counter's control word: unit, access, mode, bcd
    pit_latch,        // a counter latch command: unit
    pit_read_back,    // the read-back command: counters, latch_count, latch_status
    count_load,       // a whole count written: unit, number
    count_read,       // a whole count read: unit, number, latched
    count_byte_write, // a byte of a count that makes no whole count (see byte_note)
    count_byte_read,
    status_read,    // a counter's status byte after a read-back
    unused_access,  // offsets 4-7 and 12-15, which the board does not use
    outside_access, // an address outside the board's 16
    refused,        // kept from the board by the real-port guard: nothing happened on it
};

// Why a counter byte stands alone.
// high_byte_to_come: said at its own time while its partner was still awaited (see TimeOrder).
enum class ByteNote : std::uint8_t { none, no_control_word, low_without_high, high_byte_to_come };

struct Event {
    EventKind kind{};
    std::int64_t t_us = 0;
    std::int64_t last_us = 0;
    std::uint64_t times = 1; // a run: the same event this many times from t_us to last_us
    bool out = false;
    std::uint16_t port = 0; // the address accessed
    std::uint8_t value = 0; // the byte of the access (the last byte, for a count)
    int unit = 0;           // port 0-2 (A-C) or counter 0-2
    int offset = 0;         // port - base
    // pit_control, status_read: access 0 latch, 1 LSB only, 2 MSB only, 3 LSB then MSB.
    int access = 0, mode = 0;
    bool bcd = false;
    std::uint32_t number = 0; // count_load, count_read: the count as the counter takes it
    bool latched = false;
    int bit = 0; // ppi_bit
    bool level = false;
    std::uint8_t counters = 0; // pit_read_back: bit n for counter n
    bool latch_count = false, latch_status = false;
    bool input = false;      // ppi_write, ppi_read: the port (any half of C) is an input
    std::uint8_t inputs = 0; // which of its bits are inputs
    bool direction_known = false;
    ByteNote byte_note = ByteNote::none;
    int slot = 0; // the line's place among the trace lines of its microsecond, from 0 (set by the reader of events)
};

// The 24 connector lines as the accesses show them: known says which bits of each port (A, B,
// C) have a level from a write to an output or a read; level gives it.
struct Lines {
    std::array<std::uint8_t, 3> known{};
    std::array<std::uint8_t, 3> level{};
    bool operator==(const Lines&) const = default;
};

struct CounterState {
    int access = 0; // 0: no control word seen
    int mode = 0;
    bool bcd = false;
    bool write_low_pending = false;
    std::uint8_t write_low = 0;
    std::int64_t write_low_us = 0;
    bool read_low_pending = false;
    std::uint8_t read_low = 0;
    std::int64_t read_low_us = 0;
    bool write_low_told = false, read_low_told = false; // the waiting byte was already said
    bool count_latched = false;
    bool status_latched = false;
    std::optional<std::uint32_t> loaded; // the last whole count written
};

struct DecoderState {
    std::uint16_t base = 0;
    bool base_known = false;
    std::optional<std::uint8_t> mode_word; // the 8255's, once written
    std::array<std::uint8_t, 3> latch{};   // the 8255's output latches
    std::array<CounterState, 3> counters{};
    Lines lines;
};

// What the waveforms show after an access: the lines, the 8255's mode word, and each
// counter's last whole count written and read.
struct Waveform {
    Lines lines;
    std::optional<std::uint8_t> mode_word;
    std::array<std::optional<std::uint32_t>, 3> loaded{}, read{};
    bool operator==(const Waveform&) const = default;
};

// base: nullopt takes the block of the trace's first access.
DecoderState make_decoder(std::optional<std::uint16_t> base);

// What one trace line did, appended to events in the order it happened.
void decode(DecoderState& state, const Access& access, std::vector<Event>& events);
// At the end of the trace: counter bytes still waiting for their partner.
void finish(DecoderState& state, std::vector<Event>& events);

// Whether a counter byte waits for its partner and has not been said yet: until it is, what
// follows may still have to come after it.
bool byte_waiting(const DecoderState& state);
// Says each such byte now, at its own time, marked as still waiting (high_byte_to_come).
void tell_waiting_bytes(DecoderState& state, std::vector<Event>& events);

// The waveform after the access whose events these are.
void follow(Waveform& wave, const DecoderState& state, const std::vector<Event>& events);

// The counter's period in clock steps as its last whole count makes it (0 is the largest);
// nullopt before a count was written.
std::optional<std::uint32_t> counter_period(const CounterState& counter);

// "8254 counter 0: load 60000", "8255 mode word 0x8B: A out, B in, C low in, C high in", ...
std::string describe(const Event& event, const DecoderState& state);
// "12.003 ms", from whole microseconds.
std::string format_ms(std::int64_t t_us);
// One line of `decode`'s text: the time, two blanks, the description, and for a run how often
// and until when.
std::string decode_text_line(const Event& event, const DecoderState& state);
// The same as one JSON object (no newline).
std::string decode_json_line(const Event& event, const DecoderState& state);

// The register an address is for this base: "8255 port A", "8254 counter 2", "8254 control",
// "unused offset 5", "port 1019 (0x3FB)".
std::string register_name(std::uint16_t port, const DecoderState& state);

// The P2 signal of a line ("PB3") and its pin (23).
std::string line_signal(int port, int bit);
int line_pin(int port, int bit);

} // namespace trace
