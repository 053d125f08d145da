// The only code that touches the VX420's registers: the register addresses, the per-port
// state the screens show, and the 8254 and 8255 operations the tests are built from.
#pragma once

#include <array>
#include <cstdint>

// A port's direction, and whether the board fixes it (the locked modes) so that the user cannot change it.
enum class PortMode : std::uint8_t { OUTPUT, INPUT, LOCKED_OUTPUT, LOCKED_INPUT };

struct BoardPorts {
    std::uint16_t ppi_base;
    std::uint16_t ppi_control;
    std::uint16_t counter_base;
    std::uint16_t timer_control;
};

extern std::uint16_t base_address;
extern BoardPorts board_ports;
extern std::array<PortMode, 3> port_modes;
extern std::array<std::uint8_t, 3> port_values;
extern const std::array<std::uint16_t, 12> bit_masks;

void set_port_addresses();
void format_binary(std::uint16_t value, int digits, char* text);
void counter_load(int counter, std::uint16_t count); // counter_load_begin, then counter_load_end
// A load in its two parts: the control word and the low byte, then the high byte, the access
// that completes the count (the counter starts on the clock after it).
void counter_load_begin(int counter, std::uint16_t count);
void counter_load_end(int counter, std::uint16_t count);
void counters_reset();
std::uint16_t counter_read(int counter); // counter_latch, then counter_read_latched
void counter_latch(int counter);
std::uint16_t counter_read_latched(int counter); // the latched count, low byte then high
// One read-back command latching the counts of the counters in mask (bit n: counter n) at once.
void counters_latch(unsigned mask);
void configure_ppi(PortMode mode_a, PortMode mode_b, PortMode mode_c);
void ppi_set_mode(std::uint8_t mode_word); // the 8255 mode word as it stands (port C's halves apart)
void ppi_write(int port, std::uint8_t value);
std::uint8_t ppi_read(int port);

void reset_board_state();
