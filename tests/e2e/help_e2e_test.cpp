// Context help end to end: the simulator in a pseudo-terminal finds its help file beside the
// executable, F1 on the main menu's Exit item shows that topic, Ctrl+F1 the index, Esc the menu.
#include "harness/pty_terminal.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

const VTermKey f1 = static_cast<VTermKey>(VTERM_KEY_FUNCTION(1));

bool screen_has(const testing_support::PtyTerminal& t, std::string_view text)
{
    for (int row = 1; row <= 25; ++row)
        if (t.row_text(row).find(text) != std::string::npos) return true;
    return false;
}

} // namespace

TEST(HelpEndToEnd, F1OnExitShowsItsTopicCtrlF1TheIndexEscTheMenu)
{
    ASSERT_TRUE(std::filesystem::exists(testing_support::build_path("VX420DG.F1"))) << "the help file is built";
    testing_support::PtyTerminal t;
    testing_support::Launch launch;
    launch.argv = {testing_support::build_path("vx420dg-sim")};
    // No help file in "/": it must be found beside the executable.
    launch.cwd = std::filesystem::path("/").string();
    std::string error;
    ASSERT_TRUE(t.start(launch, &error)) << error;

    ASSERT_TRUE(t.wait_for([&] { return screen_has(t, "Set Base Address"); }, 10s)) << t.dump();
    t.send_key(VTERM_KEY_ENTER);
    ASSERT_TRUE(t.wait_for([&] { return t.text(4, 10, 5) == " Exit"; }, 10s)) << t.dump();

    t.send_key(VTERM_KEY_UP); // Description wraps round to Exit
    t.send_key(f1);
    // Topic 7's window: frame (6, 3) to (75, 22) with its title row and text, and status line 6.
    ASSERT_TRUE(t.wait_for(
        [&] {
            return t.text(8, 6, 28) == "Ends the diagnostics program" && t.text(35, 4, 10) == "HELP: Exit" &&
                   t.text(1, 25, 18) == " Ctrl F1-HelpIndex" && t.text(6, 18, 1) == "\u2514";
        },
        5s))
        << t.dump();

    t.send_key(f1, VTERM_MOD_CTRL);
    ASSERT_TRUE(
        t.wait_for([&] { return t.text(32, 4, 16) == "HELP: Help Index" && screen_has(t, "Leaving the program"); }, 5s))
        << t.dump();

    t.send_key(VTERM_KEY_ESCAPE);
    // The menu as it was: its items and status line, nothing of the help window beside it.
    ASSERT_TRUE(t.wait_for(
        [&] {
            return !screen_has(t, "HELP:") && t.text(4, 6, 12) == " Description" && t.text(4, 10, 5) == " Exit" &&
                   t.text(22, 6, 20).find_first_not_of(' ') == std::string::npos && t.text(1, 25, 8) == " F1-Help";
        },
        5s))
        << t.dump();
    EXPECT_TRUE(t.running());
}

// The connector screen's own topic from the built help file, and the screen back after Esc.
TEST(HelpEndToEnd, F1OnTheConnectorScreenShowsItsTopic)
{
    testing_support::PtyTerminal t;
    testing_support::Launch launch;
    launch.argv = {testing_support::build_path("vx420dg-sim")};
    std::string error;
    ASSERT_TRUE(t.start(launch, &error)) << error;
    ASSERT_TRUE(t.wait_for([&] { return screen_has(t, "Set Base Address"); }, 10s)) << t.dump();
    t.send_key(VTERM_KEY_ENTER);
    ASSERT_TRUE(t.wait_for([&] { return t.text(4, 10, 5) == " Exit"; }, 10s)) << t.dump();
    t.send_char('/');
    ASSERT_TRUE(t.wait_for([&] { return screen_has(t, "I/O Connector pin assignments"); }, 5s)) << t.dump();
    ASSERT_TRUE(t.wait_quiet(100ms, 5s));
    // Rows 1 to 24: the pin windows' records keep status line 0, which the viewer's close shows.
    std::vector<std::string> before;
    for (int row = 1; row <= 24; ++row) before.push_back(t.row_text(row));

    t.send_key(f1);
    ASSERT_TRUE(
        t.wait_for([&] { return screen_has(t, "HELP: I/O Connector P2") && screen_has(t, "a picture of"); }, 5s))
        << t.dump();
    t.send_key(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(t.wait_for(
        [&] {
            for (int row = 1; row <= 24; ++row)
                if (t.row_text(row) != before[static_cast<std::size_t>(row - 1)]) return false;
            return true;
        },
        5s))
        << t.dump();
    EXPECT_TRUE(t.running());
}

// Started as root through a symbolic link, from a folder where another user put a help file of
// their own: the program finds its own help file beside the real executable, passes the planted
// one over, and names it on stderr at exit.
TEST(HelpEndToEnd, ThroughALinkAsRootTheOwnHelpFileAndNotAPlantedOne)
{
    // What root's run does differently needs root: a package's build user cannot start the
    // program with root's rights, nor give a file to another user.
    if (::getuid() != 0) GTEST_SKIP() << "only root's run passes a planted file over; this run is user " << ::getuid();
    char pattern[] = "/tmp/vx420-planted-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr) << "no temporary folder in /tmp: " << std::strerror(errno);
    const std::filesystem::path dir = pattern;
    std::filesystem::create_symlink(testing_support::build_path("vx420dg-sim"), dir / "vx420dg-sim");
    const std::filesystem::path planted = dir / "VX420DG.F1";
    {
        std::ofstream(planted, std::ios::binary) << std::string("\x01\x00\x06\x00\x00\x00", 6);
    }
    ASSERT_EQ(::chown(planted.c_str(), 1000, 1000), 0);

    testing_support::PtyTerminal t;
    testing_support::Launch launch;
    launch.argv = {(dir / "vx420dg-sim").string()};
    launch.cwd = dir.string();
    std::string error;
    ASSERT_TRUE(t.start(launch, &error)) << error;
    ASSERT_TRUE(t.wait_for([&] { return screen_has(t, "Set Base Address"); }, 10s)) << t.dump();
    t.send_key(VTERM_KEY_ENTER);
    ASSERT_TRUE(t.wait_for([&] { return t.text(4, 10, 5) == " Exit"; }, 10s)) << t.dump();
    t.send_key(VTERM_KEY_UP);
    t.send_key(f1);
    ASSERT_TRUE(t.wait_for([&] { return t.text(8, 6, 28) == "Ends the diagnostics program"; }, 5s)) << t.dump();
    t.send_char('c', VTERM_MOD_CTRL);
    testing_support::ExitStatus s;
    ASSERT_TRUE(t.wait_exit(&s, 10s)) << t.dump();
    EXPECT_NE(t.raw_output().find("vx420dg-sim: passed over ./VX420DG.F1 in the current directory: it is owned by "
                                  "user id 1000, not root, and the program runs with root's rights"),
              std::string::npos)
        << t.dump();
    std::filesystem::remove_all(dir);
}
