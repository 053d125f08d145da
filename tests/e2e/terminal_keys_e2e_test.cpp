// vx420dg-sim under tmux set up as many users have it (default-terminal screen-256color,
// whose description lists no modified keys): a key terminals send as a sequence is one key,
// never an Esc that closes the screen, and the keypad works.
#include "harness/pty_terminal.h"
#include "harness/tmux_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto startup = 15s, step = 5s;

class KeysUnderTmux : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testing_support::tmux_available()) << "tmux is in the package list";
        std::string error;
        ASSERT_TRUE(tmux.start({testing_support::build_path("vx420dg-sim")}, &error, 80, 25, {}, "",
                               "set -g default-terminal screen-256color\n"))
            << error;
        ASSERT_TRUE(tmux.wait_for_text(33, 5, "Set Base Address", startup)) << tmux.capture();
    }

    // The levers of S1 in the dialog follow the highlighted address: 512 + 16 x their value.
    bool switch_shows(const char* levers) { return tmux.wait_for_text(36, 20, levers, step); }

    bool running() const
    {
        int status = -1;
        return !tmux.wait_exit(&status, 0ms);
    }

    testing_support::TmuxSession tmux;
};

constexpr const char *at_512 = "▄ ▄ ▄ ▄ ▄", *at_640 = "▄ ▄ ▄ ▀ ▄";

TEST_F(KeysUnderTmux, ModifiedArrowsInTheAddressDialogAndKeypadEnter)
{
    ASSERT_TRUE(switch_shows(at_512)) << tmux.capture();
    // Ctrl+Right and Alt+Down are keys the dialog has no use for; Down after them moves the
    // highlight from 512 to the row below.
    ASSERT_TRUE(tmux.send_keys({"C-Right"}));
    ASSERT_TRUE(tmux.send_keys({"M-Down"}));
    ASSERT_TRUE(tmux.send_keys({"Down"}));
    EXPECT_TRUE(switch_shows(at_640)) << tmux.capture();
    // Shift+Up is Up, as on a PC.
    ASSERT_TRUE(tmux.send_keys({"S-Up"}));
    EXPECT_TRUE(switch_shows(at_512)) << tmux.capture();
    EXPECT_TRUE(running());
    EXPECT_EQ(tmux.text(33, 5, 16), "Set Base Address");

    // Keypad Enter (ESC O M in the keypad's application mode) accepts the address.
    ASSERT_TRUE(tmux.send_keys({"KPEnter"}));
    EXPECT_TRUE(tmux.wait_for_text(4, 6, " Description", step)) << tmux.capture();
    EXPECT_TRUE(tmux.wait_for(
        [](const std::vector<std::string>& rows) { return !rows.empty() && rows[0].find("512") != std::string::npos; },
        step))
        << "the title bar names the address\n"
        << tmux.capture();
}

TEST_F(KeysUnderTmux, CtrlUpOnTheDigitalIoScreenKeepsItOpen)
{
    ASSERT_TRUE(tmux.send_keys({"Down", "Down", "Enter"}));
    ASSERT_TRUE(tmux.wait_for_text(4, 6, " Description", step)) << tmux.capture();
    ASSERT_TRUE(tmux.send_keys({"o"}));
    ASSERT_TRUE(tmux.wait_for_text(14, 9, " Port A      IN", step)) << tmux.capture();
    ASSERT_TRUE(tmux.send_keys({"a"}));
    ASSERT_TRUE(tmux.wait_for_text(14, 9, " Port A     OUT", step)) << tmux.capture();
    ASSERT_TRUE(tmux.send_keys({"g"}));
    ASSERT_TRUE(tmux.wait_for_text(48, 3, "Port A:", step)) << tmux.capture();
    ASSERT_EQ(tmux.text(56, 5, 8), "00000000");

    // Ctrl+Up, then bit 0 set and written to port A: the screen takes both, and port A shows
    // the byte the keys after Ctrl+Up made, nothing else.
    ASSERT_TRUE(tmux.send_keys({"C-Up"}));
    ASSERT_TRUE(tmux.send_keys({"1", "a"}));
    EXPECT_TRUE(tmux.wait_for_text(56, 5, "00000001", step)) << tmux.capture();
    EXPECT_EQ(tmux.text(48, 3, 7), "Port A:");
    ASSERT_TRUE(tmux.send_keys({"Escape"}));
    EXPECT_TRUE(tmux.wait_for_text(14, 9, " Port A     OUT", step)) << "port A's direction as it was\n"
                                                                    << tmux.capture();
}

// urxvt sends Ctrl+F1 as ESC [ 1 1 ^, which no terminal description of tmux's lists.
TEST_F(KeysUnderTmux, RxvtsCtrlF1InHelpShowsTheIndex)
{
    ASSERT_TRUE(tmux.send_keys({"Down", "Down", "Enter"}));
    ASSERT_TRUE(tmux.wait_for_text(4, 6, " Description", step)) << tmux.capture();
    ASSERT_TRUE(tmux.send_keys({"F1"}));
    ASSERT_TRUE(tmux.wait_for(
        [](const std::vector<std::string>& rows) {
            return rows.size() == 25 && rows[24].find("Ctrl F1-HelpIndex") != std::string::npos;
        },
        step))
        << tmux.capture();
    ASSERT_TRUE(tmux.send_keys({"-H", "1b", "5b", "31", "31", "5e"}));
    EXPECT_TRUE(tmux.wait_for_text(32, 4, "HELP: Help Index", step)) << tmux.capture();
    EXPECT_TRUE(running());
}

} // namespace
