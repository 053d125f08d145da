// Bytes vx420dg-sim writes to its terminal: for the first frame, over five idle seconds
// (the goal is none while nothing changes), and for one key's redraw.
#include "harness/pty_terminal.h"

#include <chrono>
#include <cstdio>
#include <string>

using namespace std::chrono_literals;

int main()
{
    testing_support::PtyTerminal t;
    std::string error;
    if (!t.start(testing_support::Launch{.argv = {testing_support::build_path("vx420dg-sim")}}, &error)) {
        std::fprintf(stderr, "cannot start vx420dg-sim: %s\n", error.c_str());
        return 1;
    }
    if (!t.wait_for(
            [&] { return t.text(1, 25, 17) == " Esc-Exit Program" && t.text(33, 1, 19) == "Diagnostics Program"; },
            20s)) {
        std::fprintf(stderr, "no first frame:\n%s", t.dump().c_str());
        return 1;
    }
    // Everything up to the first pause of 200 ms belongs to the first frame.
    t.wait_quiet(200ms, 5s);
    const auto first_frame = t.bytes_read();
    std::printf("first frame: %llu bytes (terminal set-up and the blank calibration screen included)\n",
                static_cast<unsigned long long>(first_frame));

    const auto idle_start = testing_support::Clock::now();
    const auto idle_before = t.bytes_read();
    const auto chunks_before = t.chunks_read();
    t.wait_for([] { return false; }, 5s); // the reader drains all the while
    const double idle_s = std::chrono::duration<double>(testing_support::Clock::now() - idle_start).count();
    std::printf("idle: %llu bytes in %llu writes over %.1f s (goal: 0)\n",
                static_cast<unsigned long long>(t.bytes_read() - idle_before),
                static_cast<unsigned long long>(t.chunks_read() - chunks_before), idle_s);

    // One selection move in the base address dialog: two address cells change colour.
    const auto key_before = t.bytes_read();
    t.send_key(VTERM_KEY_RIGHT);
    t.wait_for([&] { return t.bytes_read() != key_before; }, 5s);
    t.wait_quiet(100ms, 5s);
    std::printf("one Right in the address dialog: %llu bytes\n",
                static_cast<unsigned long long>(t.bytes_read() - key_before));

    t.send_key(VTERM_KEY_ESCAPE);
    testing_support::ExitStatus status;
    t.wait_exit(&status, 10s);
    return 0;
}
