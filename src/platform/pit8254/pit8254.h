// The 8254 interval timer, as the VX420 board and the PC's system timer both carry it: three
// 16-bit down counters programmed through a control word register, advanced by whole ticks of
// the input clock that its owner hands in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform::pit8254 {

// A BCD count's four decimal digits, one a nibble, as a number and back (0 to 9999).
std::uint32_t from_bcd(std::uint32_t digits);
std::uint16_t to_bcd(std::uint32_t n);

// Every counter's GATE is tied high, as on the VX420 and on the PC's channel 0: counting is
// always enabled and no gate trigger ever comes, so modes 1 and 5 (which start on a trigger)
// take their count but never load or count it (null count stays set, OUT stays high).
class Pit8254 {
public:
    // Registers: 0 to 2 the counters, 3 the control word register (writes only).
    std::uint8_t read(int reg);
    void write(int reg, std::uint8_t value);

    // Runs the counters for ticks periods of the board's clock. Counter 0 always counts that
    // clock; counters 1 and 2 count it too, or, chained, the falling edges of the OUT before them.
    void advance(std::uint64_t ticks);

    // When the counter's OUT next falls (the edge a chained counter counts) or rises (the edge
    // the PC's interrupt controller sees): in how many pulses of the counter's clock input, and
    // every how many pulses after that (0: once only). Modes 2 and 3 give one of each a period,
    // mode 4 its strobe, mode 0 a rise at the end of its count and no clocked fall; pulses 0
    // means none is coming (no count yet, a dead counter, modes 1 and 5, whose gate never
    // rises, or the count 1 that the datasheet forbids in modes 2 and 3).
    enum class Edge : std::uint8_t { falling, rising };
    struct OutEdge {
        std::uint64_t pulses = 0;
        std::uint64_t period = 0;
    };
    OutEdge next_edge(int counter, Edge edge = Edge::falling) const;

    // The count last written in full, 1 to 65536 (1 to 10000 when counting in BCD).
    std::uint32_t written_count(int counter) const { return counters_[static_cast<std::size_t>(counter)].written; }
    // The counter's OUT pin now.
    bool out(int counter) const { return counters_[static_cast<std::size_t>(counter)].output_high(); }

    void set_chained(bool chained) { chained_ = chained; }
    // A dead counter's clock input never pulses: it never loads a count and never counts.
    void set_dead(int counter, bool dead)
    {
        if (counter >= 0 && counter < 3) counters_[static_cast<std::size_t>(counter)].dead = dead;
    }

private:
    enum class State : std::uint8_t {
        idle,      // after a control word, until the count is written in full
        load_next, // the count is written; the next clock pulse moves it into the counter
        counting,
        stopped, // mode 0: the first byte of a new two-byte count has stopped the count
        armed,   // modes 1 and 5: the count waits for a gate trigger
    };

    struct Counter {
        std::uint8_t mode_bits = 0; // bits 3-1 of the control word, as the status shows them
        std::uint8_t mode = 0;      // 0 to 5 (6 and 7 act as 2 and 3)
        std::uint8_t access = 3;    // 1 low byte only, 2 high byte only, 3 low then high
        bool bcd = false;           // four decades, 0 to 9999, instead of 16 bits
        State state = State::idle;
        bool null_count = true;        // a count is written that is not yet in the counting element
        bool out_high = true;          // OUT in the states that do not derive it from the count
        std::uint32_t written = 65536; // the count last written, as a number, 1 to the modulus
        std::uint32_t reload = 65536;  // the count the element runs with, 1 to the modulus
        bool pending = false;          // modes 2, 3: written is taken at the next reload
        std::uint32_t element = 0;     // the counting element, 0 to modulus-1 (as read back)
        std::uint64_t phase = 0;       // modes 2, 3: clock pulses into the period, 0 to reload-1
        std::uint64_t since = 0;       // modes 0, 4: clock pulses since the count was loaded
        bool write_high_next = false;
        std::uint8_t low_written = 0;
        bool read_high_next = false;
        bool latched = false;
        std::uint16_t latch = 0;
        bool latch_high_next = false;
        bool status_latched = false;
        std::uint8_t status = 0;
        bool dead = false;

        std::uint32_t modulus() const { return bcd ? 10000 : 65536; }
        bool periodic() const { return mode == 2 || mode == 3; }
        // Mode 3: the pulses of a period OUT is high, (n + 1) / 2 of a count n.
        static std::uint64_t high_half(std::uint32_t n) { return (n + 1) / 2; }
        bool output_high() const;
        std::uint16_t value() const; // the element as the read-out shows it (BCD digits in BCD)
        void program(std::uint8_t word);
        void write_count(std::uint8_t byte);
        void first_byte();
        void take_count(std::uint32_t raw);
        void load();
        std::uint64_t pulses_to(std::uint64_t target_phase) const;
        void set_element();
        void latch_count();
        void latch_status();
        std::uint8_t read_byte();
        // Runs for pulses clock pulses; returns the falling edges of OUT they caused.
        std::uint64_t step(std::uint64_t pulses);
        std::uint64_t step_periodic(std::uint64_t pulses);
        std::uint64_t to_boundary() const; // modes 2, 3: pulses until a pending count is taken
        OutEdge next_fall() const;
        OutEdge next_rise() const;
    };

    void write_control(std::uint8_t word);

    std::array<Counter, 3> counters_{};
    bool chained_ = false;
};

} // namespace platform::pit8254
