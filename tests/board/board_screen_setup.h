// The state a board screen opens in: a fresh system with the display up, status line 0 on
// row 25, the board's registers at base, and delays that return at once.
#pragma once

#include "board/registers.h"
#include "support/test_machine.h"
#include "timing/timing.h"
#include "ui/colours.h"
#include "ui/status_line.h"

namespace testing_support {

inline void set_up_board_screen(testing_support::TestMachine& machine, std::uint16_t base)
{
    testing_support::reset_system();
    machine.install();
    init_display();
    show_status_line(0);
    base_address = base;
    set_port_addresses();
    loops_per_ms = 0;
}

} // namespace testing_support
