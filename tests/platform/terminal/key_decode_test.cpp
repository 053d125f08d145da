// ncurses key codes and typed characters to PC key bytes.
#include "platform/terminal/key_decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace ck = platform::terminal::curses_key;
using platform::terminal::decode_character;
using platform::terminal::decode_function_key;
using platform::terminal::mod_alt;
using platform::terminal::mod_ctrl;
using platform::terminal::mod_shift;
using platform::terminal::escape_delay_ms;
using platform::terminal::KeyDecoder;
using platform::terminal::PcKey;
using platform::terminal::TerminalInput;

std::string bytes(const PcKey& k)
{
    if (k.kind == PcKey::none) return "none";
    if (k.kind == PcKey::quit) return "quit";
    return k.count == 1 ? std::to_string(k.bytes[0]) : std::to_string(k.bytes[0]) + " " + std::to_string(k.bytes[1]);
}

struct FunctionCase {
    const char* name;
    int code;
    int modifiers;
    const char* expected;
};

TEST(KeyDecode, FunctionKeysToScanCodes)
{
    const FunctionCase cases[] = {
        {"F1", ck::f(1), 0, "0 59"},
        {"F5", ck::f(5), 0, "0 63"},
        {"F10", ck::f(10), 0, "0 68"},
        {"F11 stands for Ctrl+F1", ck::f(11), 0, "0 94"},
        {"F12 stands for Alt+F1", ck::f(12), 0, "0 104"},
        {"Shift+F1 (xterm F13)", ck::f(13), 0, "0 84"},
        {"Shift+F10 (xterm F22)", ck::f(22), 0, "0 93"},
        {"Ctrl+F1 (xterm F25)", ck::f(25), 0, "0 94"},
        {"Ctrl+F10 (xterm F34)", ck::f(34), 0, "0 103"},
        {"Ctrl+Shift+F1 (xterm F37)", ck::f(37), 0, "0 94"},
        {"Alt+F1 (xterm F49)", ck::f(49), 0, "0 104"},
        {"Alt+F10 (xterm F58)", ck::f(58), 0, "0 113"},
        {"Alt+Shift+F1 (xterm F61)", ck::f(61), 0, "0 104"},
        {"Ctrl+F11 is still the stand-in", ck::f(35), 0, "0 94"},
        {"Alt+F12 is still the stand-in", ck::f(60), 0, "0 104"},
        {"Linux console Ctrl held on F1", ck::f(1), mod_ctrl, "0 94"},
        {"Linux console Shift held on F2", ck::f(2), mod_shift, "0 85"},
        {"Esc then F1 is Alt+F1", ck::f(1), mod_alt, "0 104"},
        {"Alt wins over Ctrl", ck::f(3), mod_alt | mod_ctrl, "0 106"},
        {"Up", ck::up, 0, "0 72"},
        {"Down", ck::down, 0, "0 80"},
        {"Left", ck::left, 0, "0 75"},
        {"Right", ck::right, 0, "0 77"},
        {"Home", ck::home, 0, "0 71"},
        {"End", ck::end, 0, "0 79"},
        {"PgUp", ck::ppage, 0, "0 73"},
        {"PgDn", ck::npage, 0, "0 81"},
        {"Ins", ck::ic, 0, "0 82"},
        {"Del", ck::dc, 0, "0 83"},
        {"keypad Home", ck::a1, 0, "0 71"},
        {"keypad PgUp", ck::a3, 0, "0 73"},
        {"keypad centre", ck::b2, 0, "0 76"},
        {"keypad End", ck::c1, 0, "0 79"},
        {"keypad PgDn", ck::c3, 0, "0 81"},
        {"Find is Home", ck::find, 0, "0 71"},
        {"Select is End", ck::select, 0, "0 79"},
        {"Shift+Tab", ck::btab, 0, "0 15"},
        {"keypad Enter", ck::enter, 0, "13"},
        {"Backspace key", ck::backspace, 0, "8"},
        {"resize is no key", ck::resize, 0, "none"},
        {"F0 is no key", ck::f(0), 0, "none"},
        {"unknown code", 0777, 0, "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(bytes(decode_function_key(c.code, c.modifiers)), c.expected) << c.name;
}

struct CharacterCase {
    const char* name;
    char32_t ch;
    bool alt;
    const char* expected;
};

TEST(KeyDecode, CharactersAndAltKeys)
{
    const CharacterCase cases[] = {
        {"Enter (CR under nonl)", 13, false, "13"},
        {"Esc", 27, false, "27"},
        {"Tab", 9, false, "9"},
        {"Backspace as DEL", 127, false, "8"},
        {"Backspace as Ctrl+H", 8, false, "8"},
        {"Space", ' ', false, "32"},
        {"letter", 'a', false, "97"},
        {"digit", '1', false, "49"},
        {"Ctrl+A", 1, false, "1"},
        {"Ctrl+C is the wish to leave", 3, false, "quit"},
        {"Alt+Ctrl+C too", 3, true, "quit"},
        {"Ctrl+Space is never a lone 0", 0, false, "0 3"},
        {"Alt+X", 'x', true, "0 45"},
        {"Alt+Shift+X", 'X', true, "0 45"},
        {"Alt+Q", 'q', true, "0 16"},
        {"Alt+A", 'a', true, "0 30"},
        {"Alt+M", 'm', true, "0 50"},
        {"Alt+Z", 'z', true, "0 44"},
        {"Alt+P", 'p', true, "0 25"},
        {"Alt+L", 'l', true, "0 38"},
        {"Alt+1", '1', true, "0 120"},
        {"Alt+0", '0', true, "0 129"},
        {"Alt+-", '-', true, "0 130"},
        {"Alt+=", '=', true, "0 131"},
        {"Alt+Enter is Enter", 13, true, "13"},
        {"Alt+[ is [", '[', true, "91"},
        {"typed e acute", U'\u00E9', false, "130"},
        {"typed euro has no byte", U'\u20AC', false, "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(bytes(decode_character(c.ch, c.alt)), c.expected) << c.name;
}

TerminalInput typed(int ch) { return {TerminalInput::character, ch, 0}; }
TerminalInput function(int code) { return {TerminalInput::function_key, code, 0}; }
const TerminalInput nothing_waiting{};

struct StreamCase {
    const char* name;
    std::vector<TerminalInput> inputs;
    const char* expected; // the PC keys, "|" between keys
};

// The whole stream of reader results through one decoder, as the display thread feeds it.
std::string decode_stream(const std::vector<TerminalInput>& inputs)
{
    KeyDecoder decoder;
    std::string out;
    for (const TerminalInput& input : inputs) {
        const auto keys = decoder.feed(input);
        for (std::size_t i = 0; i < keys.count; ++i) out.append(out.empty() ? "" : "|").append(bytes(keys.keys[i]));
    }
    return out;
}

TEST(KeyDecode, AnEscPairsWithTheNextKeyOnlyWhenThatHasAnAltForm)
{
    const StreamCase cases[] = {
        {"Esc + letter is Alt+letter", {typed(27), typed('x')}, "0 45"},
        {"Esc + digit is Alt+digit", {typed(27), typed('1')}, "0 120"},
        {"Esc + F1 is Alt+F1", {typed(27), function(ck::f(1))}, "0 104"},
        {"Esc + Down is Esc, then Down", {typed(27), function(ck::down)}, "27|0 80"},
        {"Esc + Enter is Esc, then Enter", {typed(27), typed(13)}, "27|13"},
        {"Esc + keypad Enter is Esc, then Enter", {typed(27), function(ck::enter)}, "27|13"},
        {"Esc + Space is Esc, then Space", {typed(27), typed(' ')}, "27|32"},
        {"Esc + F11 is Esc, then F11", {typed(27), function(ck::f(11))}, "27|0 94"},
        {"Esc + Ctrl+C is Esc, then the wish to leave", {typed(27), typed(3)}, "27|quit"},
        {"Esc + Esc, nothing after: two Esc", {typed(27), typed(27), nothing_waiting}, "27|27"},
        {"Esc + Esc + letter: Esc, then Alt+letter", {typed(27), typed(27), typed('q')}, "27|0 16"},
        {"Esc alone after the delay", {typed(27), nothing_waiting}, "27"},
        {"Esc not yet decided", {typed(27)}, ""},
        {"nothing waiting without an Esc", {nothing_waiting}, ""},
        {"Esc + unknown function key is the Esc", {typed(27), function(0777)}, "27"},
        {"plain keys pass", {typed('a'), function(ck::up), typed(13)}, "97|0 72|13"},
        {"an Esc is used once", {typed(27), typed('x'), typed('x')}, "0 45|120"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_stream(c.inputs), c.expected) << c.name;
}

TEST(KeyDecode, EscapeDelayFromTheEnvironment)
{
    const struct {
        const char* value;
        int expected;
    } cases[] = {
        {nullptr, 25}, {"", 25},     {"0", 0},      {"40", 40},    {"10000", 10000}, {"10001", 25},
        {"abc", 25},   {"12ms", 25}, {"-5", 25},    {" 40", 25},   {"99999999999999999999999", 25},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escape_delay_ms(c.value), c.expected) << (c.value ? c.value : "(unset)");
}

} // namespace
