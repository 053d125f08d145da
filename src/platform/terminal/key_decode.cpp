// The decoding tables: BIOS scan codes of the keys a terminal can send.
#include "platform/terminal/key_decode.h"

#include "platform/pc_keys.h"
#include "platform/terminal/glyphs.h"

#include <array>
#include <cstdlib>

namespace platform::terminal {

namespace {

// Scan codes of F1 in each modifier state; F2 to F10 follow in order.
constexpr std::uint8_t f1_plain = pc_key::f1, f1_shift = pc_key::shift_f1, f1_ctrl = pc_key::ctrl_f1,
                       f1_alt = pc_key::alt_f1;

// F11 and F12 stand in for Ctrl+F1 and Alt+F1, which desktops and the Linux console keep.
constexpr std::uint8_t f11_stands_for = f1_ctrl, f12_stands_for = f1_alt;

// Alt+letter: the scan code of the letter's key, A to Z.
constexpr std::array<std::uint8_t, 26> letter_scan{
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, // A-M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, // N-Z
};

PcKey function_number_key(int n, int modifiers)
{
    if (n == 11) return extended_key(f11_stands_for);
    if (n == 12) return extended_key(f12_stands_for);
    if (n < 1 || n > 10) return {};
    const auto offset = static_cast<std::uint8_t>(n - 1);
    if (modifiers & mod_alt) return extended_key(f1_alt + offset);
    if (modifiers & mod_ctrl) return extended_key(f1_ctrl + offset);
    if (modifiers & mod_shift) return extended_key(f1_shift + offset);
    return extended_key(f1_plain + offset);
}

} // namespace

PcKey ordinary_key(std::uint8_t code) { return PcKey{PcKey::key, 1, {code, 0}}; }
PcKey extended_key(std::uint8_t scan) { return PcKey{PcKey::key, 2, {0, scan}}; }

std::uint8_t alt_scan_code(char32_t ch)
{
    if (ch >= 'a' && ch <= 'z') return letter_scan[ch - 'a'];
    if (ch >= 'A' && ch <= 'Z') return letter_scan[ch - 'A'];
    if (ch >= '1' && ch <= '9') return static_cast<std::uint8_t>(pc_key::alt_1 + (ch - '1'));
    if (ch == '0') return pc_key::alt_0;
    if (ch == '-') return pc_key::alt_minus;
    if (ch == '=') return pc_key::alt_equals;
    return 0;
}

PcKey decode_function_key(int code, int modifiers)
{
    using namespace curses_key;
    if (code > f0 && code <= f0 + 63) {
        // xterm numbering: 12 keys per modifier state, in the order of its modifier parameter.
        static constexpr std::array<int, 6> state{0, mod_shift, mod_ctrl, mod_ctrl | mod_shift,
                                                  mod_alt, mod_alt | mod_shift};
        const int index = code - f0 - 1;
        return function_number_key(index % 12 + 1, modifiers | state[index / 12]);
    }
    switch (code) {
    case up: return extended_key(pc_key::up);
    case down: return extended_key(pc_key::down);
    case left: return extended_key(pc_key::left);
    case right: return extended_key(pc_key::right);
    case home: case a1: case find: return extended_key(pc_key::home);
    case end: case c1: case select: return extended_key(pc_key::end);
    case ppage: case a3: return extended_key(pc_key::page_up);
    case npage: case c3: return extended_key(pc_key::page_down);
    case b2: return extended_key(pc_key::centre);
    case ic: return extended_key(pc_key::insert);
    case dc: return extended_key(pc_key::del);
    case btab: return extended_key(pc_key::shift_tab);
    case enter: return ordinary_key(pc_key::enter);
    case backspace: return ordinary_key(pc_key::backspace);
    default: return {};
    }
}

PcKey decode_character(char32_t ch, bool alt)
{
    if (ch == 3) return PcKey{PcKey::quit, 0, {0, 0}};
    if (alt) {
        if (const std::uint8_t scan = alt_scan_code(ch)) return extended_key(scan);
    }
    if (ch == 127) return ordinary_key(pc_key::backspace); // the Backspace of most terminals
    if (ch == 0) return extended_key(pc_key::ctrl_2); // Ctrl+2 (Ctrl+Space on terminals): never a lone 0
    if (ch < 128) return ordinary_key(static_cast<std::uint8_t>(ch));
    if (const auto byte = cp437_from_unicode(ch)) return ordinary_key(*byte);
    return {};
}

namespace {

PcKey decode_input(const TerminalInput& input, bool alt)
{
    if (input.kind == TerminalInput::character) return decode_character(static_cast<char32_t>(input.code), alt);
    return decode_function_key(input.code, input.modifiers | (alt ? mod_alt : 0));
}

void add(DecodedKeys& out, const PcKey& key)
{
    if (key.kind != PcKey::none) out.keys[out.count++] = key;
}

} // namespace

DecodedKeys KeyDecoder::feed(const TerminalInput& input)
{
    DecodedKeys out;
    if (input.kind == TerminalInput::nothing) {
        if (escape_) add(out, ordinary_key(pc_key::esc));
        escape_ = false;
        return out;
    }
    if (input.kind == TerminalInput::character && input.code == pc_key::esc) {
        if (escape_) add(out, ordinary_key(pc_key::esc)); // the second Esc starts afresh
        escape_ = true;
        return out;
    }
    const PcKey plain = decode_input(input, false);
    if (escape_) {
        escape_ = false;
        const PcKey alt = decode_input(input, true);
        if (!(alt == plain)) {
            add(out, alt);
            return out;
        }
        add(out, ordinary_key(pc_key::esc)); // no Alt form: the Esc was a key of its own
    }
    add(out, plain);
    return out;
}

int escape_delay_ms(const char* escdelay)
{
    constexpr int fallback = 25, longest = 10000;
    if (!escdelay || *escdelay < '0' || *escdelay > '9') return fallback;
    char* end = nullptr;
    const long value = std::strtol(escdelay, &end, 10);
    if (*end != '\0' || value > longest) return fallback;
    return static_cast<int>(value);
}

} // namespace platform::terminal
