// vx420-keycodes: shows the PC key codes the terminal backend delivers for each key pressed,
// so tests (and people) can see what a terminal's keys become. Ctrl+C ends it.
//
// Options for tests: --exit-after N leaves through process().exit(--status S, default 0)
// after N keys; --stderr TEXT writes TEXT to stderr while the screen is ours; --hold-keys 1
// reads no key until keys have come and the terminal holds no more of them unread, or the
// type-ahead buffer is full and the rest is held back there (so a test can type far ahead and
// count what arrives);
// --pause-ms N then waits N ms more before it reads the first key; --key-ms N works N ms on
// each key, as a busy screen does; --log FILE writes each key's codes there, a line each, as
// they come.
#include "platform/console_buffer.h"
#include "platform/platform.h"
#include "platform/terminal/key_queue.h"
#include "platform/terminal/terminal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The glyphs the program's screens draw, shown on row 4 so tests can read them back.
constexpr unsigned char glyph_row[] = {196, 179, 218, 191, 192, 217, 195, 180, 194, 193, 197, 220, 223, 249, 18, 29};

void draw_static_rows()
{
    con_set_attr(0x07);
    con_clear();
    con_move(1, 1);
    con_printf("vx420-keycodes: the PC codes of each key; Ctrl+C ends");
    con_move(1, 2);
    con_printf("adapter %d colours ", detect_display());
    con_set_attr(0x1E); // yellow on blue
    con_putch('Y');
    con_set_attr(0x4F); // white on red
    con_putch('W');
    con_set_attr(0x87); // blinking grey
    con_putch('B');
    con_set_attr(0x07);
    con_move(1, 4);
    con_printf("glyphs ");
    for (unsigned char ch : glyph_row) con_putch(ch);
    con_printf(" end");
    con_move(1, 3);
    con_printf("last 0: [none]");
}

} // namespace

int main(int argc, char** argv)
{
    long exit_after = -1;
    int status = 0;
    const char* stderr_text = nullptr;
    bool hold_keys = false;
    long pause_ms = 0, key_ms = 0;
    std::FILE* log = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--exit-after") == 0) exit_after = std::strtol(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--status") == 0)
            status = static_cast<int>(std::strtol(argv[i + 1], nullptr, 10));
        else if (std::strcmp(argv[i], "--stderr") == 0) stderr_text = argv[i + 1];
        else if (std::strcmp(argv[i], "--hold-keys") == 0) hold_keys = std::strcmp(argv[i + 1], "1") == 0;
        else if (std::strcmp(argv[i], "--pause-ms") == 0) pause_ms = std::strtol(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--key-ms") == 0) key_ms = std::strtol(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--log") == 0) log = std::fopen(argv[i + 1], "w");
    }

    std::string error;
    if (!platform::terminal::start({}, &error)) {
        std::fprintf(stderr, "vx420-keycodes: %s\n", error.c_str());
        return 1;
    }
    platform::Machine machine;
    machine.keyboard = &platform::terminal::keyboard();
    machine.process = &platform::terminal::process();
    machine.display_adapter = platform::terminal::display_adapter();
    platform::install(machine);

    draw_static_rows();
    if (stderr_text) std::fprintf(stderr, "%s\n", stderr_text);
    if (hold_keys) {
        auto& queue = dynamic_cast<platform::terminal::KeyQueue&>(platform::terminal::keyboard());
        const int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
        for (;;) {
            int unread = 0;
            if (tty >= 0 && ::ioctl(tty, FIONREAD, &unread) != 0) unread = 0;
            const bool full = queue.room() < platform::terminal::max_decoded_bytes;
            const bool some = queue.room() < platform::terminal::KeyQueue::capacity;
            if ((some && unread == 0) || (full && platform::terminal::keys_held_back())) break;
            ::usleep(1000);
        }
        if (tty >= 0) ::close(tty);
        if (pause_ms > 0) ::usleep(static_cast<useconds_t>(pause_ms) * 1000);
    }

    // Every key also goes to a scrolling history below.
    for (long count = 1;; ++count) {
        char codes[16];
        const int first = con_getkey();
        if (first == 0) std::snprintf(codes, sizeof codes, "0 %d", con_getkey());
        else std::snprintf(codes, sizeof codes, "%d", first);

        con_window(1, 1, platform::screen_columns, platform::screen_rows);
        con_move(1, 3);
        con_printf("last %ld: [%s]", count, codes);
        con_clear_eol();
        con_window(1, 6, platform::screen_columns, platform::screen_rows);
        con_move(1, platform::screen_rows - 5);
        con_printf("\r\nkey %ld: [%s]", count, codes);

        if (log) {
            std::fprintf(log, "%s\n", codes);
            std::fflush(log);
        }
        if (key_ms > 0) ::usleep(static_cast<useconds_t>(key_ms) * 1000);
        if (count == exit_after) process_exit(status);
    }
}
