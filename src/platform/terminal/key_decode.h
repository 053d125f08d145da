// Terminal keys to PC key bytes: the keys ncurses reports (and the characters typed) become the
// BIOS codes the system reads, 0 and a scan code for an extended key.
#pragma once

#include <array>
#include <cstdint>

namespace platform::terminal {

// The ncurses key codes the decoder knows, by value (they are part of ncurses' ABI; the
// terminal backend checks them against <curses.h> at compile time).
namespace curses_key {
inline constexpr int down = 0402, up = 0403, left = 0404, right = 0405, home = 0406;
inline constexpr int backspace = 0407;
inline constexpr int f0 = 0410; // f0 + n is function key n, 1 to 63
inline constexpr int dc = 0512, ic = 0513, npage = 0522, ppage = 0523, enter = 0527;
inline constexpr int a1 = 0534, a3 = 0535, b2 = 0536, c1 = 0537, c3 = 0540; // keypad corners, centre
inline constexpr int btab = 0541, end = 0550, find = 0552, select = 0601, resize = 0632;
constexpr int f(int n) { return f0 + n; }
} // namespace curses_key

// Modifier bits, as the Linux console reports its shift state.
inline constexpr int mod_shift = 1, mod_ctrl = 4, mod_alt = 8;

struct PcKey {
    enum Kind : std::uint8_t { none, key, quit };
    Kind kind = none;       // none: nothing for the system; quit: the wish to leave (Ctrl+C)
    std::uint8_t count = 0; // 1 (ordinary) or 2 (extended: 0, scan code)
    std::uint8_t bytes[2] = {0, 0};
    bool operator==(const PcKey&) const = default;
};

PcKey ordinary_key(std::uint8_t code);
PcKey extended_key(std::uint8_t scan);

// A function key from ncurses (a code of curses_key) with the modifiers known besides those
// the code itself carries (the Linux console's shift state, Alt from an Esc prefix).
PcKey decode_function_key(int curses_code, int modifiers);

// A typed character (Unicode); alt when it came right after an Esc.
PcKey decode_character(char32_t ch, bool alt);

// The Alt scan code of a letter or digit, 0 where the PC has none.
std::uint8_t alt_scan_code(char32_t ch);

// One result of the terminal's key reader: a typed character, a function key (a code of
// curses_key, with the Linux console's shift state), or nothing waiting any more.
struct TerminalInput {
    enum Kind : std::uint8_t { nothing, character, function_key };
    Kind kind = nothing;
    int code = 0;
    int modifiers = 0;
};

// What one input gives the system: at most an Esc and one key.
struct DecodedKeys {
    std::array<PcKey, 2> keys{};
    std::uint8_t count = 0;
};
inline constexpr int max_decoded_bytes = 3;

// Turns the reader's results into PC keys. An Esc waits for the next result: a key with an
// Alt form becomes Alt+that key; any other key gives the Esc and then the key; nothing
// waiting (the reader has let the Esc delay pass) gives the Esc alone.
class KeyDecoder {
public:
    DecodedKeys feed(const TerminalInput& input);

private:
    bool escape_ = false;
};

// The Esc delay in ms: ESCDELAY when it is a whole number of at most 10000, else 25.
int escape_delay_ms(const char* escdelay);

} // namespace platform::terminal
