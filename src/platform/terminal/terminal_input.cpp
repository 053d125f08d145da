// The terminal's input: the keys its terminal description names, the bytes read from the tty
// and their decoding into the type-ahead queue, and the Esc delay that decides an unfinished
// escape sequence.
#include "platform/terminal/key_decode.h"
#include "platform/terminal/key_forms.h"
#include "platform/terminal/key_queue.h"
#include "platform/terminal/terminal.h"
#include "platform/terminal/terminal_parts.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/tiocl.h>
#include <optional>
#include <string_view>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace platform::terminal::parts {

KeyQueue key_queue;
std::atomic<bool> waiting_for_room{false};
int keys_handed_over = 0;

namespace {

bool linux_console = false;
PacedDecoder key_decoder;

// The keys the current terminal description names. The keypad's corners and centre (ka1 to
// kc3) are left out: they are its digits, which the keypad's own forms give as digits; so
// are kf13 and up, whose meaning differs from one terminal type to the next.
std::vector<KeyString> current_described_keys()
{
    // clang-format off
    static constexpr struct {
        const char* name;
        Key key;
        int modifiers;
    } plain[] = {
        {"kcuu1", Key::up, 0},       {"kcud1", Key::down, 0},   {"kcub1", Key::left, 0},
        {"kcuf1", Key::right, 0},    {"khome", Key::home, 0},   {"kend", Key::end, 0},
        {"kpp", Key::page_up, 0},    {"knp", Key::page_down, 0}, {"kich1", Key::insert, 0},
        {"kdch1", Key::del, 0},      {"kcbt", Key::tab_key, mod_shift}, {"kent", Key::enter, 0},
        {"kbeg", Key::centre, 0},    {"kfnd", Key::home, 0},    {"kslt", Key::end, 0},
        {"kri", Key::up, mod_shift}, {"kind", Key::down, mod_shift},
    };
    // xterm's names of the modified keys: kUP (Shift+Up), kUP3 (Alt+Up) and so on.
    static constexpr struct {
        const char* name;
        Key key;
    } modified[] = {{"UP", Key::up},    {"DN", Key::down},       {"LFT", Key::left},      {"RIT", Key::right},
                    {"HOM", Key::home}, {"END", Key::end},       {"PRV", Key::page_up},   {"NXT", Key::page_down},
                    {"IC", Key::insert}, {"DC", Key::del}};
    static constexpr int suffix_modifiers[8] = {mod_shift, 0, mod_shift, mod_alt, mod_shift | mod_alt,
                                                mod_ctrl, mod_ctrl | mod_shift, mod_ctrl | mod_alt};
    // clang-format on
    std::vector<KeyString> keys;
    const auto take = [&](const char* name, TerminalKey key) {
        const char* s = tigetstr(const_cast<char*>(name));
        if (s && s != reinterpret_cast<char*>(-1) && s[0] == '\033' && s[1]) keys.push_back({s, key});
    };
    for (const auto& c : plain) take(c.name, {c.key, 0, c.modifiers});
    char name[16];
    for (int n = 1; n <= 12; ++n) {
        std::snprintf(name, sizeof name, "kf%d", n);
        take(name, {static_cast<Key>(static_cast<int>(Key::f1) + n - 1), 0, 0});
    }
    for (const auto& m : modified)
        for (int suffix = 0; suffix < 8; ++suffix) {
            if (suffix == 1) continue;
            if (suffix == 0) std::snprintf(name, sizeof name, "k%s", m.name);
            else std::snprintf(name, sizeof name, "k%s%d", m.name, suffix);
            take(name, {m.key, 0, suffix_modifiers[suffix]});
        }
    return keys;
}

int console_modifiers()
{
    if (!linux_console) return 0;
    char request = TIOCL_GETSHIFTSTATE;
    if (ioctl(tty.fd, TIOCLINUX, &request) != 0) return 0;
    return static_cast<unsigned char>(request) & (mod_shift | mod_ctrl | mod_alt);
}

// False at Ctrl+C. Keys typed at the "too small" notice are not for the screen under it: each
// rings the bell instead.
bool deliver(bool notice, const DecodedKeys& keys)
{
    for (std::size_t i = 0; i < keys.count; ++i) {
        const PcKey& key = keys.keys[i];
        if (key.kind == PcKey::quit) return false;
        if (notice) {
            beep();
            flush_output();
        } else {
            frame_held.store(true);
            if (key_queue.push(key)) ++keys_handed_over;
        }
    }
    return true;
}

} // namespace

// The byte the terminal's Backspace sends: the tty's erase character, which the terminal (or
// ssh, or the multiplexer) sets for its own Backspace; else the description's; else DEL.
std::uint8_t backspace_byte()
{
    termios mode{};
    if (tcgetattr(tty.fd, &mode) == 0 && (mode.c_cc[VERASE] == 8 || mode.c_cc[VERASE] == 127)) return mode.c_cc[VERASE];
    const char* kbs = tigetstr(const_cast<char*>("kbs"));
    if (kbs && kbs != reinterpret_cast<char*>(-1) && kbs[0] == 8 && kbs[1] == 0) return 8;
    return 127;
}

void set_up_input(const char* term, bool utf8)
{
    const std::chrono::milliseconds escape_delay(escape_delay_ms(std::getenv("ESCDELAY")));
    linux_console = std::strncmp(term, "linux", 5) == 0;
    KeyDecoder::Settings settings{current_described_keys(), utf8, linux_console ? console_modifiers : nullptr};
    settings.backspace = backspace_byte();
    settings.linux_console = linux_console;
    key_decoder = PacedDecoder(std::move(settings), escape_delay);
}

bool decode_input(bool notice)
{
    const auto now = std::chrono::steady_clock::now();
    for (;;) {
        if (!key_queue.ask_for_room(max_decoded_bytes)) {
            waiting_for_room = true;
            return true;
        }
        waiting_for_room = false;
        DecodedKeys keys;
        if (!key_decoder.next(keys, now)) return true;
        if (!deliver(notice, keys)) return false;
    }
}

bool read_input(bool notice)
{
    char bytes[KeyDecoder::capacity];
    const std::size_t room = key_decoder.room();
    if (room == 0) return decode_input(notice);
    const ssize_t got = ::read(tty.fd, bytes, room);
    if (got > 0)
        key_decoder.push(std::string_view(bytes, static_cast<std::size_t>(got)), std::chrono::steady_clock::now());
    return decode_input(notice);
}

bool input_room() { return key_decoder.room() > 0; }

std::optional<std::chrono::steady_clock::duration> escape_wait()
{
    if (waiting_for_room) return std::nullopt;
    return key_decoder.time_left(std::chrono::steady_clock::now());
}

} // namespace platform::terminal::parts

namespace platform::terminal {

std::vector<KeyString> described_keys(const char* term)
{
    TERMINAL* const previous = cur_term;
    int status = 0;
    std::vector<KeyString> keys;
    if (setupterm(term, STDERR_FILENO, &status) == OK) {
        keys = parts::current_described_keys();
        del_curterm(cur_term);
    }
    set_curterm(previous);
    return keys;
}

} // namespace platform::terminal
