// vx420dg-sim under tmux, a terminal independent of the harness's libvterm: the title bar and
// dialog appear at their columns in their colours, and Esc ends the program with status 0.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "harness/pty_terminal.h"
#include "harness/tmux_session.h"

namespace {

using namespace std::chrono_literals;

TEST(TmuxSmoke, TitleBarAppearsAndEscEndsTheProgram)
{
    ASSERT_TRUE(testing_support::tmux_available()) << "tmux is in the package list";
    testing_support::TmuxSession tmux;
    std::string error;
    ASSERT_TRUE(tmux.start({testing_support::build_path("vx420dg-sim")}, &error)) << error;
    ASSERT_TRUE(tmux.wait_for(
        [](const std::vector<std::string>& rows) {
            return rows.size() == 25 && rows[0].starts_with(" Quellmark") && rows[24].starts_with(" Esc-Exit Program");
        },
        15s))
        << tmux.capture();
    EXPECT_EQ(tmux.text(1, 1, 10), " Quellmark");
    EXPECT_EQ(tmux.text(33, 1, 19), "Diagnostics Program");
    EXPECT_EQ(tmux.text(67, 1, 5), "VX420");
    EXPECT_EQ(tmux.text(33, 5, 16), "Set Base Address");
    EXPECT_EQ(tmux.text(6, 4, 1), "\u250c");

    // Title bar white on light grey, desktop on blue, as tmux renders them for its own
    // terminal: one SGR run per colour change, so each row starts with its colours.
    const std::string screen = tmux.capture(true);
    EXPECT_TRUE(screen.starts_with("\033[97m\033[47m Quellmark ")) << screen;
    const std::string row2 = screen.substr(screen.find('\n') + 1, 5);
    EXPECT_EQ(row2, "\033[44m") << screen;

    ASSERT_TRUE(tmux.send_keys({"Escape"}));
    int status = -1;
    ASSERT_TRUE(tmux.wait_exit(&status, 10s)) << tmux.capture();
    EXPECT_EQ(status, 0);
}

// Each session's server listens on a socket in a folder of the session's own, under TMPDIR; once
// the session goes, the server has ended and the folder is gone, socket and all.
TEST(TmuxSmoke, TheServerAndItsSocketGoWithTheSession)
{
    ASSERT_TRUE(testing_support::tmux_available()) << "tmux is in the package list";
    char pattern[] = "/tmp/vx420-tmux-parent-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path parent = pattern;
    const char* old_tmpdir = std::getenv("TMPDIR");
    const std::string saved = old_tmpdir ? old_tmpdir : "";
    ::setenv("TMPDIR", pattern, 1);
    std::string socket;
    {
        testing_support::TmuxSession tmux;
        std::string error;
        ASSERT_TRUE(tmux.start({"sleep", "30"}, &error)) << error;
        socket = tmux.socket();
        EXPECT_EQ(std::filesystem::path(socket).parent_path().parent_path(), parent);
        EXPECT_TRUE(std::filesystem::is_socket(socket)) << socket;
    }
    if (old_tmpdir) ::setenv("TMPDIR", saved.c_str(), 1);
    else ::unsetenv("TMPDIR");
    EXPECT_TRUE(std::filesystem::is_empty(parent)) << "the session's folder is left in " << parent;
    // No server answers on the socket's path any more.
    std::string out;
    EXPECT_NE(testing_support::run_command({"tmux", "-S", socket, "list-sessions"}, &out), 0) << out;
    std::filesystem::remove_all(parent);
}

} // namespace
