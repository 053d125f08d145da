// Register addresses, port state and the 8254/8255 operations of the VX420.
#include "board/registers.h"

#include "platform/platform.h"

#include <cstddef>

std::uint16_t base_address = 0;
BoardPorts board_ports{};
std::array<PortMode, 3> port_modes{PortMode::INPUT, PortMode::INPUT, PortMode::INPUT};
std::array<std::uint8_t, 3> port_values{0, 0, 0};
const std::array<std::uint16_t, 12> bit_masks{1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048};

namespace {

// 8254 control word for a counter: select it, low byte then high byte, mode 2, binary.
constexpr std::uint8_t rate_generator_word = 0x34;

// A port's direction bit in the 8255 mode word: 0 for output, 1 for input; a locked port keeps
// the direction of its unlocked twin.
unsigned direction_bit(PortMode mode)
{
    switch (mode) {
    case PortMode::OUTPUT:
    case PortMode::LOCKED_OUTPUT: return 0;
    case PortMode::INPUT:
    case PortMode::LOCKED_INPUT: break;
    }
    return 1;
}

} // namespace

void set_port_addresses()
{
    board_ports.ppi_base = base_address;
    board_ports.ppi_control = static_cast<std::uint16_t>(base_address + 3);
    board_ports.counter_base = static_cast<std::uint16_t>(base_address + 8);
    board_ports.timer_control = static_cast<std::uint16_t>(base_address + 11);
}

void format_binary(std::uint16_t value, int digits, char* text)
{
    for (int k = 0; k < digits; ++k) {
        const std::uint16_t mask = bit_masks[static_cast<std::size_t>(digits - 1 - k)];
        text[k] = (value & mask) == mask ? '1' : '0';
    }
    text[digits] = '\0';
}

void counter_load(int counter, std::uint16_t count)
{
    counter_load_begin(counter, count);
    counter_load_end(counter, count);
}

void counter_load_begin(int counter, std::uint16_t count)
{
    port_out(board_ports.timer_control, static_cast<std::uint8_t>(counter * 64 + rate_generator_word));
    port_out(static_cast<std::uint16_t>(board_ports.counter_base + counter), static_cast<std::uint8_t>(count & 0xFF));
}

void counter_load_end(int counter, std::uint16_t count)
{
    port_out(static_cast<std::uint16_t>(board_ports.counter_base + counter), static_cast<std::uint8_t>(count >> 8));
}

void counters_reset()
{
    for (int counter = 0; counter < 3; ++counter) counter_load(counter, 0);
}

std::uint16_t counter_read(int counter)
{
    // The latch command and both reads go back to back: nothing else reaches the 8254 between.
    counter_latch(counter);
    return counter_read_latched(counter);
}

void counter_latch(int counter) { port_out(board_ports.timer_control, static_cast<std::uint8_t>(counter * 64)); }

void counters_latch(unsigned mask)
{
    // Read-back (bits 7-6 set), counts latched (bit 5 clear), status not (bit 4 set), the
    // counters selected in bits 1 to 3.
    port_out(board_ports.timer_control, static_cast<std::uint8_t>(0xD0 | (mask & 7) << 1));
}

std::uint16_t counter_read_latched(int counter)
{
    const auto port = static_cast<std::uint16_t>(board_ports.counter_base + counter);
    const unsigned low = port_in(port);
    const unsigned high = port_in(port);
    return static_cast<std::uint16_t>(high * 256 + low);
}

void configure_ppi(PortMode mode_a, PortMode mode_b, PortMode mode_c)
{
    const unsigned a = direction_bit(mode_a);
    const unsigned b = direction_bit(mode_b);
    const unsigned c = direction_bit(mode_c);
    ppi_set_mode(static_cast<std::uint8_t>(0x80 + 16 * a + 2 * b + 9 * c));
    port_values = {0, 0, 0};
}

void ppi_set_mode(std::uint8_t mode_word) { port_out(board_ports.ppi_control, mode_word); }

void ppi_write(int port, std::uint8_t value)
{
    port_values[static_cast<std::size_t>(port)] = value;
    port_out(static_cast<std::uint16_t>(board_ports.ppi_base + port), value);
}

std::uint8_t ppi_read(int port)
{
    const std::uint8_t value = port_in(static_cast<std::uint16_t>(board_ports.ppi_base + port));
    port_values[static_cast<std::size_t>(port)] = value;
    return value;
}

void reset_board_state()
{
    base_address = 0;
    board_ports = {};
    port_modes = {PortMode::INPUT, PortMode::INPUT, PortMode::INPUT};
    port_values = {0, 0, 0};
}
