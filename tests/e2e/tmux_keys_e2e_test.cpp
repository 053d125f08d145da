// Keys as tmux sends them to vx420dg-sim and to vx420-keycodes: Alt+Enter in the base address
// dialog, a long control string on the digital I/O screen, and Ctrl+C behind keys typed far
// ahead.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "harness/pty_terminal.h"
#include "harness/tmux_session.h"

namespace {

using namespace std::chrono_literals;
using testing_support::TmuxSession;

bool dialog_shown(const TmuxSession& tmux)
{
    return tmux.wait_for(
        [](const std::vector<std::string>& rows) {
            return rows.size() == 25 && rows[4].find("Set Base Address") != std::string::npos;
        },
        15s);
}

// tmux's Alt+Enter (Esc and CR) is the PC's Alt+Enter, which the dialog does not act on: it
// neither ends the program nor takes the address.
TEST(TmuxKeys, AltEnterInTheDialogIsNoEsc)
{
    ASSERT_TRUE(testing_support::tmux_available()) << "tmux is in the package list";
    TmuxSession tmux;
    std::string error;
    ASSERT_TRUE(tmux.start({testing_support::build_path("vx420dg-sim")}, &error)) << error;
    ASSERT_TRUE(dialog_shown(tmux)) << tmux.capture();
    const std::string title = tmux.text(1, 1, 80);
    ASSERT_TRUE(tmux.send_keys({"M-Enter", "M-BSpace", "M-,"}));
    ASSERT_TRUE(tmux.send_keys({"Enter"})); // the dialog still there takes the address now
    ASSERT_TRUE(tmux.wait_for(
        [](const std::vector<std::string>& rows) {
            return rows.size() == 25 && rows[3].find("Main Menu") != std::string::npos;
        },
        10s))
        << tmux.capture();
    EXPECT_NE(tmux.text(1, 1, 80), title); // the address has joined the title bar
}

// A 6,000-byte OSC 52 (a clipboard copy), which tmux hands on in pieces, gives no key: its
// "1" and "A" would set a bit and write port A.
TEST(TmuxKeys, ALongControlStringOnTheDigitalIoScreenGivesNoKey)
{
    ASSERT_TRUE(testing_support::tmux_available()) << "tmux is in the package list";
    TmuxSession tmux;
    std::string error;
    ASSERT_TRUE(tmux.start({testing_support::build_path("vx420dg-sim")}, &error)) << error;
    ASSERT_TRUE(dialog_shown(tmux)) << tmux.capture();
    ASSERT_TRUE(tmux.send_keys({"Enter"}));
    ASSERT_TRUE(tmux.wait_for(
        [](const auto& rows) { return rows.size() == 25 && rows[3].find("Main Menu") != std::string::npos; }, 10s));
    ASSERT_TRUE(tmux.send_literal("O"));
    ASSERT_TRUE(tmux.wait_for_text(14, 9, " Port A      IN", 10s)) << tmux.capture();
    ASSERT_TRUE(tmux.send_literal("A"));
    ASSERT_TRUE(tmux.wait_for_text(14, 9, " Port A     OUT", 10s)) << tmux.capture();
    ASSERT_TRUE(tmux.send_literal("G"));
    ASSERT_TRUE(tmux.wait_for_text(48, 3, "Port A:", 10s)) << tmux.capture();

    std::string osc = "\033]52;c;";
    while (osc.size() < 6000) osc += "1A";
    osc += "\a";
    ASSERT_TRUE(tmux.send_literal(osc));
    // Then the bit left of bit 0, set and written: only that bit may show in the output byte
    // and on port A.
    ASSERT_TRUE(tmux.send_keys({"Left"}));
    ASSERT_TRUE(tmux.send_literal("1A"));
    EXPECT_TRUE(tmux.wait_for_text(56, 5, "00000010", 10s)) << tmux.capture();
    EXPECT_EQ(tmux.text(22, 13, 8), "00000010") << tmux.capture();
    EXPECT_EQ(tmux.text(48, 3, 7), "Port A:");
}

// Ctrl+C behind 1,000 keys typed ahead of a busy program ends it at once; the keys it took
// before were taken in order.
TEST(TmuxKeys, CtrlCBehindAThousandKeysEndsTheProgramAtOnce)
{
    ASSERT_TRUE(testing_support::tmux_available()) << "tmux is in the package list";
    char dir[] = "/tmp/vx420-ctrlc-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string log = std::string(dir) + "/keys";
    TmuxSession tmux;
    std::string error;
    ASSERT_TRUE(tmux.start({testing_support::build_path("vx420-keycodes"), "--key-ms", "5", "--log", log}, &error))
        << error;
    ASSERT_TRUE(tmux.wait_for_text(1, 3, "last 0: [none]", 10s)) << tmux.capture();

    std::string typed;
    for (int i = 0; i < 1000; ++i) typed += static_cast<char>('a' + i % 26);
    ASSERT_TRUE(tmux.send_literal(typed + "\003"));
    timespec sent{};
    clock_gettime(CLOCK_REALTIME, &sent); // the clock the status file's time is on
    int status = -1;
    ASSERT_TRUE(tmux.wait_exit(&status, 10s)) << tmux.capture();
    EXPECT_EQ(status, 0);
    struct stat ended {};
    ASSERT_EQ(stat(tmux.status_file().c_str(), &ended), 0);
    const double ms = (ended.st_mtim.tv_sec - sent.tv_sec) * 1e3 + (ended.st_mtim.tv_nsec - sent.tv_nsec) / 1e6;
    EXPECT_LT(ms, 100.0) << "the program ended " << ms << " ms after Ctrl+C was sent";

    std::ifstream in(log);
    std::string line;
    int n = 0;
    bool in_order = true;
    while (std::getline(in, line)) {
        in_order = in_order && line == std::to_string('a' + n % 26);
        ++n;
    }
    EXPECT_TRUE(in_order) << "key " << n << " out of order";
    EXPECT_LT(n, 1000) << "Ctrl+C waited behind the keys";
    std::remove(log.c_str());
    rmdir(dir);
}

} // namespace
