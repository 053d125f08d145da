// The whole start-up on the simulated PC (one real calibration), through the dialog into the
// main menu, and out through Exit with the screen cleared and the cursor back.
#include "app/startup.h"
#include "board/registers.h"
#include "menu/menu.h"
#include "platform/pc/pc.h"
#include "support/machine_on_pc.h"
#include "timing/timing.h"
#include "ui/colours.h"
#include "ui/status_line.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

TEST(StartUp, FromCalibrationToExit)
{
    TestMachine machine;
    platform::pc::SimulatedPc pc(machine.clock);
    install_with(machine, pc, pc);
    reset_system();

    machine.keyboard.then([] {
        EXPECT_GT(static_cast<std::int64_t>(loops_per_ms), 0) << "calibrated before the first key";
        EXPECT_EQ(screen_text(1, 1, 10), " Quellmark");
        EXPECT_EQ(screen_text(67, 1, 14), "VX420         ");
        EXPECT_EQ(screen_attr(2, 1), colours.title_fg | colours.title_bg << 4);
        EXPECT_EQ(screen_text(32, 5, 18), " Set Base Address ");
        EXPECT_EQ(platform::console_cursor_shape(), 0x2000) << "the cursor is hidden";
    });
    machine.keyboard.keys({0, 80, 0, 80, 13}); // 768
    machine.keyboard.then([] {
        EXPECT_EQ(screen_text(72, 1, 9), " at 768  ");
        EXPECT_EQ(screen_attr(78, 1), colours.title_fg | colours.title_bg << 4);
        EXPECT_EQ(board_ports.counter_base, 776);
        EXPECT_EQ(running_menu, menu_table[0]);
        EXPECT_EQ(screen_text(4, 6, 16), " Description    ");
        EXPECT_EQ(status_line_on_screen, 1);
    });
    machine.keyboard.keys({27}); // closing the main menu opens it again at once
    machine.keyboard.then([] {
        EXPECT_EQ(running_menu, menu_table[0]);
        EXPECT_EQ(screen_text(4, 6, 16), " Description    ");
    });
    machine.keyboard.keys({0, 72, 13}); // Exit
    try {
        run_program();
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.status, 0);
    }
    EXPECT_EQ(machine.keyboard.remaining(), 0u);
    for (int row = 1; row <= 25; ++row) ASSERT_EQ(screen_row(row), std::string(80, ' ')) << row;
    EXPECT_EQ(screen_attr(1, 1), 0x0F);
    EXPECT_EQ(platform::console_cursor_shape(), 0x0607);
    pc.stop();
    reset_system();
}

// The longest address, written by start-up itself, fills the title bar up to its last column.
TEST(StartUp, TheTitleBarShowsTheHighestAddress)
{
    TestMachine machine;
    platform::pc::SimulatedPc pc(machine.clock);
    install_with(machine, pc, pc);
    reset_system();

    machine.keyboard.keys({0, 72, 0, 75, 13}); // up to the last row, left round to its last column: 1008
    machine.keyboard.then([] {
        EXPECT_EQ(screen_text(67, 1, 14), "VX420 at 1008 ");
        for (int column = 72; column <= 80; ++column)
            EXPECT_EQ(screen_attr(column, 1), colours.title_fg | colours.title_bg << 4) << column;
        EXPECT_EQ(board_ports.ppi_base, 1008);
        EXPECT_EQ(running_menu, menu_table[0]);
    });
    machine.keyboard.keys({0, 72, 13}); // Exit
    try {
        run_program();
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.status, 0);
    }
    EXPECT_EQ(machine.keyboard.remaining(), 0u);
    pc.stop();
    reset_system();
}

} // namespace
