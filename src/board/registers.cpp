// Register addresses, port state and the 8254/8255 operations of the VX420.
#include "board/registers.h"

std::uint16_t base_address = 0;
BoardPorts board_ports{};
std::array<PortMode, 3> port_modes{INPUT, INPUT, INPUT};
std::array<std::uint8_t, 3> port_values{0, 0, 0};
const std::array<std::uint16_t, 12> bit_masks{1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048};

void reset_board_state()
{
    base_address = 0;
    board_ports = {};
    port_modes = {INPUT, INPUT, INPUT};
    port_values = {0, 0, 0};
}
