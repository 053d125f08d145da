// The keys a terminal sends as escape sequences, by the form they take (xterm, rxvt, the
// Linux console, the keypad, modifyOtherKeys, CSI u), and the PC key each gives with its
// modifiers: the one table from terminal keys to PC key codes.
#pragma once

#include <cstdint>

namespace platform::terminal {

// What one terminal key gives the system: nothing, a PC key (its one or two bytes), or the
// wish to leave (Ctrl+C).
struct PcKey {
    enum Kind : std::uint8_t { none, key, quit };
    Kind kind = none;
    std::uint8_t count = 0; // 1 (ordinary) or 2 (extended: 0, scan code)
    std::uint8_t bytes[2] = {0, 0};
    bool operator==(const PcKey&) const = default;
};

constexpr PcKey ordinary_key(std::uint8_t code) { return PcKey{PcKey::key, 1, {code, 0}}; }
constexpr PcKey extended_key(std::uint8_t scan) { return PcKey{PcKey::key, 2, {0, scan}}; }

// Modifier bits, as the Linux console reports its shift state.
inline constexpr int mod_shift = 1, mod_ctrl = 4, mod_alt = 8;

// The keys that arrive as sequences. f1 to f12 are in order.
// clang-format off
enum class Key : std::uint8_t {
    none, up, down, right, left, centre, home, end, insert, del, page_up, page_down,
    tab_key, enter, backspace, escape, // tab_key: "tab" is a terminfo name
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    character, // a key that types a character (the keypad's digits and operators)
};
// clang-format on

// A terminal key: which key, the character it types (Key::character), the modifiers held.
struct TerminalKey {
    Key key = Key::none;
    char32_t ch = 0;
    int modifiers = 0;
    bool operator==(const TerminalKey&) const = default;
};

// The sequences' shapes, as the splitter reports them.
enum class Form : std::uint8_t {
    csi,    // ESC [ parameters final: the final is a letter, or ~ (rxvt: ^ $ @) after a number
    ss3,    // ESC O final
    linux_, // ESC [ [ final: the Linux console's F1 to F5
};

// The key of a sequence with the given form, final byte and first number (1 where the
// sequence has none); Key::none for a sequence no terminal sends for a key.
TerminalKey key_of_form(Form form, char final, int number);

// The key a code point names in the CSI u and modifyOtherKeys forms (13 Enter, 9 Tab, 27 Esc,
// 127 and 8 Backspace; any other: the character).
TerminalKey key_of_code_point(char32_t code, int modifiers);

// The modifiers in xterm's modifier parameter (1 + shift 1, alt 2, ctrl 4, meta 32; the lock
// bits ignored); -1 where a modifier the PC has not (super, hyper) is held.
int modifiers_of_parameter(int parameter);

// The PC key for a terminal key with its modifiers: Alt before Ctrl before Shift, as the
// PC's keyboard gives them; none where the PC has no code for that combination.
PcKey pc_key_of(const TerminalKey& key);

// A typed character (Unicode): Ctrl+C is the wish to leave, DEL the Backspace of most
// terminals; alt when Alt was held (or an Esc came just before): then alt_character.
PcKey decode_character(char32_t ch, bool alt);

// Alt with a typed character as the PC's enhanced keyboard gives it: the Alt code of a
// letter, digit or punctuation key (shifted or not), of Enter, Tab and Backspace; Alt+Space
// a space; Ctrl+C still the wish to leave; nothing for any other (Alt+Ctrl+A, Alt+e acute).
PcKey alt_character(char32_t ch);

// The Alt scan code of a letter, digit or punctuation key of the main block, by a character it
// types with or without Shift on a US layout; 0 where the PC has none.
std::uint8_t alt_scan_code(char32_t ch);

} // namespace platform::terminal
