// The 8254 interval timer, as the VX420 board and the PC's system timer both carry it: three
// 16-bit down counters programmed through a control word register, advanced by whole ticks of
// the input clock that its owner hands in.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

class Pit8254 {
public:
    // Registers: 0 to 2 the counters, 3 the control word register (writes only).
    std::uint8_t read(int reg);
    void write(int reg, std::uint8_t value);

    // Runs the counters for ticks periods of the board's clock. Counter 0 always counts that
    // clock; counters 1 and 2 count it too, or, chained, the periods of the counter before them.
    void advance(std::uint64_t ticks);

    // When the counter's OUT next gives the edge an interrupt controller sees: in how many
    // pulses of the counter's clock input, and every how many pulses after that (0: once only).
    // Modes 2 and 3 give one a period, modes 0 and 4 one at the end of the count; pulses 0
    // means none is coming (no count yet, a dead counter, or modes 1 and 5, whose gate here
    // never rises).
    struct OutEdge {
        std::uint64_t pulses = 0;
        std::uint64_t period = 0;
    };
    OutEdge next_edge(int counter) const;

    // The count last written in full, 1 to 65536.
    std::uint32_t written_count(int counter) const { return counters_[static_cast<std::size_t>(counter)].reload; }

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
    };

    struct Counter {
        std::uint8_t mode = 0;        // 0 to 5 (6 and 7 fold to 2 and 3)
        std::uint8_t access = 3;      // 1 low byte only, 2 high byte only, 3 low then high
        bool bcd = false;             // kept for the status byte; counting is binary
        State state = State::idle;
        std::uint32_t reload = 65536; // the written count, 1 to 65536 (0 is written as 65536)
        bool new_count = false;       // a count written while counting, taken at the next reload
        std::uint32_t element = 0;    // the counting element: 1 to reload while counting
        bool write_high_next = false;
        std::uint8_t low_written = 0;
        bool read_high_next = false;
        bool latched = false;
        std::uint16_t latch = 0;
        bool latch_high_next = false;
        bool status_latched = false;
        std::uint8_t status = 0;
        bool dead = false;
        bool counted_out = false;     // modes 0, 1, 4, 5: the count has reached 0 since loading

        bool periodic() const { return mode == 2 || mode == 3; }
        bool null_count() const { return state != State::counting || new_count; }
        bool output_high() const;
        std::uint16_t value() const { return static_cast<std::uint16_t>(element); }
        void write_count(std::uint8_t byte);
        void take_count(std::uint32_t count);
        void latch_count();
        void latch_status();
        std::uint8_t read_byte();
        // Runs for pulses clock pulses; returns the falling edges of OUT they caused.
        std::uint64_t step(std::uint64_t pulses);
        OutEdge next_edge() const;
    };

    void write_control(std::uint8_t word);

    std::array<Counter, 3> counters_{};
    bool chained_ = false;
};

} // namespace platform
