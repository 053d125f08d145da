// The table of sequence forms and the PC codes of each key in each modifier state.
#include "platform/terminal/key_forms.h"

#include "platform/pc_keys.h"
#include "platform/terminal/glyphs.h"

#include <array>
#include <optional>

namespace platform::terminal {

namespace {

// One form: its shape, final byte, first number (0: the sequence carries none, or 1) and
// the key it gives, with a modifier the form itself stands for.
struct FormRow {
    Form form;
    char final;
    int number;
    Key key;
    int modifiers = 0;
    char32_t ch = 0;
};

// clang-format off
constexpr FormRow forms[] = {
    // xterm and most others: CSI [1;m] letter, the cursor keys in normal mode.
    {Form::csi, 'A', 0, Key::up}, {Form::csi, 'B', 0, Key::down},
    {Form::csi, 'C', 0, Key::right}, {Form::csi, 'D', 0, Key::left},
    {Form::csi, 'E', 0, Key::centre}, {Form::csi, 'F', 0, Key::end},
    {Form::csi, 'G', 0, Key::centre}, {Form::csi, 'H', 0, Key::home},
    {Form::csi, 'Z', 0, Key::tab_key, mod_shift},
    // F1-F4 in this form carry a modifier (CSI 1;m P); a bare CSI P is the Linux console's Pause.
    {Form::csi, 'P', 1, Key::f1}, {Form::csi, 'Q', 1, Key::f2},
    {Form::csi, 'R', 1, Key::f3}, {Form::csi, 'S', 1, Key::f4},
    // rxvt: Shift+arrows.
    {Form::csi, 'a', 0, Key::up, mod_shift}, {Form::csi, 'b', 0, Key::down, mod_shift},
    {Form::csi, 'c', 0, Key::right, mod_shift}, {Form::csi, 'd', 0, Key::left, mod_shift},
    // The numbered keys, CSI n [;m] ~ (rxvt: ^ Ctrl, $ Shift, @ Ctrl+Shift in place of ~).
    // 1 and 4 are the VT220's Find and Select, where the PC has Home and End; rxvt and the
    // Linux console send 25-34 for Shift+F3 to Shift+F10 (Shift+F1 and F2 are F11 and F12).
    {Form::csi, '~', 1, Key::home}, {Form::csi, '~', 2, Key::insert},
    {Form::csi, '~', 3, Key::del}, {Form::csi, '~', 4, Key::end},
    {Form::csi, '~', 5, Key::page_up}, {Form::csi, '~', 6, Key::page_down},
    {Form::csi, '~', 7, Key::home}, {Form::csi, '~', 8, Key::end},
    {Form::csi, '~', 11, Key::f1}, {Form::csi, '~', 12, Key::f2},
    {Form::csi, '~', 13, Key::f3}, {Form::csi, '~', 14, Key::f4},
    {Form::csi, '~', 15, Key::f5}, {Form::csi, '~', 17, Key::f6},
    {Form::csi, '~', 18, Key::f7}, {Form::csi, '~', 19, Key::f8},
    {Form::csi, '~', 20, Key::f9}, {Form::csi, '~', 21, Key::f10},
    {Form::csi, '~', 23, Key::f11}, {Form::csi, '~', 24, Key::f12},
    {Form::csi, '~', 25, Key::f3, mod_shift}, {Form::csi, '~', 26, Key::f4, mod_shift},
    {Form::csi, '~', 28, Key::f5, mod_shift}, {Form::csi, '~', 29, Key::f6, mod_shift},
    {Form::csi, '~', 31, Key::f7, mod_shift}, {Form::csi, '~', 32, Key::f8, mod_shift},
    {Form::csi, '~', 33, Key::f9, mod_shift}, {Form::csi, '~', 34, Key::f10, mod_shift},
    // SS3: the cursor keys in application mode, F1-F4, rxvt's Ctrl+arrows, the keypad in
    // application mode (Enter, the operators, the digits, =).
    {Form::ss3, 'A', 0, Key::up}, {Form::ss3, 'B', 0, Key::down},
    {Form::ss3, 'C', 0, Key::right}, {Form::ss3, 'D', 0, Key::left},
    {Form::ss3, 'E', 0, Key::centre}, {Form::ss3, 'F', 0, Key::end}, {Form::ss3, 'H', 0, Key::home},
    {Form::ss3, 'P', 0, Key::f1}, {Form::ss3, 'Q', 0, Key::f2},
    {Form::ss3, 'R', 0, Key::f3}, {Form::ss3, 'S', 0, Key::f4},
    {Form::ss3, 'a', 0, Key::up, mod_ctrl}, {Form::ss3, 'b', 0, Key::down, mod_ctrl},
    {Form::ss3, 'c', 0, Key::right, mod_ctrl}, {Form::ss3, 'd', 0, Key::left, mod_ctrl},
    {Form::ss3, 'M', 0, Key::enter}, {Form::ss3, 'I', 0, Key::tab_key},
    {Form::ss3, ' ', 0, Key::character, 0, U' '}, {Form::ss3, 'X', 0, Key::character, 0, U'='},
    {Form::ss3, 'j', 0, Key::character, 0, U'*'}, {Form::ss3, 'k', 0, Key::character, 0, U'+'},
    {Form::ss3, 'l', 0, Key::character, 0, U','}, {Form::ss3, 'm', 0, Key::character, 0, U'-'},
    {Form::ss3, 'n', 0, Key::character, 0, U'.'}, {Form::ss3, 'o', 0, Key::character, 0, U'/'},
    {Form::ss3, 'p', 0, Key::character, 0, U'0'}, {Form::ss3, 'q', 0, Key::character, 0, U'1'},
    {Form::ss3, 'r', 0, Key::character, 0, U'2'}, {Form::ss3, 's', 0, Key::character, 0, U'3'},
    {Form::ss3, 't', 0, Key::character, 0, U'4'}, {Form::ss3, 'u', 0, Key::character, 0, U'5'},
    {Form::ss3, 'v', 0, Key::character, 0, U'6'}, {Form::ss3, 'w', 0, Key::character, 0, U'7'},
    {Form::ss3, 'x', 0, Key::character, 0, U'8'}, {Form::ss3, 'y', 0, Key::character, 0, U'9'},
    // The Linux console: F1 to F5.
    {Form::linux_, 'A', 0, Key::f1}, {Form::linux_, 'B', 0, Key::f2}, {Form::linux_, 'C', 0, Key::f3},
    {Form::linux_, 'D', 0, Key::f4}, {Form::linux_, 'E', 0, Key::f5},
};
// clang-format on

// What the PC's keyboard gives for a key: plain, with Shift, Ctrl, Alt.
struct PcRow {
    Key key;
    PcKey plain, shift, ctrl, alt;
};

constexpr PcKey ext(int scan) { return extended_key(static_cast<std::uint8_t>(scan)); }
constexpr PcKey chr(int code) { return ordinary_key(static_cast<std::uint8_t>(code)); }
constexpr PcKey no_key{};

using namespace pc_key;
// clang-format off
constexpr PcRow pc_rows[] = {
    {Key::up, ext(up), ext(up), ext(ctrl_up), ext(alt_up)},
    {Key::down, ext(down), ext(down), ext(ctrl_down), ext(alt_down)},
    {Key::left, ext(left), ext(left), ext(ctrl_left), ext(alt_left)},
    {Key::right, ext(right), ext(right), ext(ctrl_right), ext(alt_right)},
    {Key::centre, ext(centre), ext(centre), ext(ctrl_centre), no_key},
    {Key::home, ext(home), ext(home), ext(ctrl_home), ext(alt_home)},
    {Key::end, ext(end), ext(end), ext(ctrl_end), ext(alt_end)},
    {Key::page_up, ext(page_up), ext(page_up), ext(ctrl_page_up), ext(alt_page_up)},
    {Key::page_down, ext(page_down), ext(page_down), ext(ctrl_page_down), ext(alt_page_down)},
    {Key::insert, ext(insert), ext(insert), ext(ctrl_insert), ext(alt_insert)},
    {Key::del, ext(del), ext(del), ext(ctrl_del), ext(alt_del)},
    {Key::tab_key, chr(tab), ext(shift_tab), ext(ctrl_tab), ext(alt_tab)},
    {Key::enter, chr(enter), chr(enter), chr(10), ext(alt_enter)},
    {Key::backspace, chr(backspace), chr(backspace), chr(127), ext(alt_backspace)},
    {Key::escape, chr(esc), chr(esc), chr(esc), ext(alt_esc)},
    // F11 and F12 stand in for Ctrl+F1 and Alt+F1, which desktops and the Linux console
    // keep; with a modifier of their own they are nothing.
    {Key::f11, ext(ctrl_f1), no_key, no_key, no_key},
    {Key::f12, ext(alt_f1), no_key, no_key, no_key},
};
// clang-format on

// Alt+letter: the scan code of the letter's key, A to Z.
constexpr std::array<std::uint8_t, 26> letter_scan{
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, // A-M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, // N-Z
};

bool is_function_key(Key key) { return key >= Key::f1 && key <= Key::f10; }

PcKey function_key(Key key, int modifiers)
{
    const int offset = static_cast<int>(key) - static_cast<int>(Key::f1);
    if (modifiers & mod_alt) return ext(alt_f1 + offset);
    if (modifiers & mod_ctrl) return ext(ctrl_f1 + offset);
    if (modifiers & mod_shift) return ext(shift_f1 + offset);
    return ext(f1 + offset);
}

// The control code Ctrl gives with a character, as a PC keyboard does; -1 for none.
int control_code(char32_t ch)
{
    if (ch >= 'a' && ch <= 'z') return static_cast<int>(ch - 'a' + 1);
    if (ch >= '@' && ch <= '_') return static_cast<int>(ch - '@'); // A-Z [ \ ] ^ _
    switch (ch) {
    case ' ':
    case '2': return 0;
    case '6': return 30;
    case '-': return 31;
    default: return -1;
    }
}

PcKey character_key(char32_t ch, int modifiers)
{
    if (modifiers & mod_alt) return alt_character(ch);
    if (modifiers & mod_ctrl) {
        const int code = control_code(ch);
        return code < 0 ? no_key : decode_character(static_cast<char32_t>(code), false);
    }
    if ((modifiers & mod_shift) && ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
    return decode_character(ch, false);
}

} // namespace

TerminalKey key_of_form(Form form, char final, int number)
{
    for (const FormRow& row : forms) {
        if (row.form != form || row.final != final) continue;
        // Rows without a number take none or 1; a numbered row its own number only.
        const bool numbered = row.form == Form::csi && row.final == '~';
        if (numbered ? row.number != number : number != 1 && number != 0) continue;
        if (!numbered && row.number == 1 && number == 0) continue; // a bare CSI P-S
        return TerminalKey{row.key, row.ch, row.modifiers};
    }
    return {};
}

TerminalKey key_of_code_point(char32_t code, int modifiers)
{
    switch (code) {
    case 13: return {Key::enter, 0, modifiers};
    case 9: return {Key::tab_key, 0, modifiers};
    case 27: return {Key::escape, 0, modifiers};
    case 8:
    case 127: return {Key::backspace, 0, modifiers};
    default: return {Key::character, code, modifiers};
    }
}

int modifiers_of_parameter(int parameter)
{
    if (parameter < 1) return 0;
    const int bits = parameter - 1;
    constexpr int shift = 1, alt = 2, ctrl = 4, super = 8, hyper = 16, meta = 32;
    if (bits & (super | hyper)) return -1;
    int modifiers = 0;
    if (bits & shift) modifiers |= mod_shift;
    if (bits & (alt | meta)) modifiers |= mod_alt;
    if (bits & ctrl) modifiers |= mod_ctrl;
    return modifiers;
}

PcKey pc_key_of(const TerminalKey& key)
{
    if (key.key == Key::none || key.modifiers < 0) return no_key;
    if (key.key == Key::character) return character_key(key.ch, key.modifiers);
    if (is_function_key(key.key)) return function_key(key.key, key.modifiers);
    for (const PcRow& row : pc_rows) {
        if (row.key != key.key) continue;
        if (key.modifiers & mod_alt) return row.alt;
        if (key.modifiers & mod_ctrl) return row.ctrl;
        if (key.modifiers & mod_shift) return row.shift;
        return row.plain;
    }
    return no_key;
}

std::uint8_t alt_scan_code(char32_t ch)
{
    if (ch >= 'a' && ch <= 'z') return letter_scan[ch - 'a'];
    if (ch >= 'A' && ch <= 'Z') return letter_scan[ch - 'A'];
    if (ch >= '1' && ch <= '9') return static_cast<std::uint8_t>(alt_1 + (ch - '1'));
    // The other keys of the main block by what they type unshifted and shifted (US layout).
    static constexpr struct {
        char plain, shifted;
        std::uint8_t scan;
    } keys[] = {
        {'0', ')', alt_0},
        {'-', '_', alt_minus},
        {'=', '+', alt_equals},
        {'[', '{', alt_left_bracket},
        {']', '}', alt_right_bracket},
        {';', ':', alt_semicolon},
        {'\'', '"', alt_apostrophe},
        {'`', '~', alt_backquote},
        {'\\', '|', alt_backslash},
        {',', '<', alt_comma},
        {'.', '>', alt_period},
        {'/', '?', alt_slash},
        {'!', '!', alt_1},
        {'@', '@', alt_1 + 1},
        {'#', '#', alt_1 + 2},
        {'$', '$', alt_1 + 3},
        {'%', '%', alt_1 + 4},
        {'^', '^', alt_1 + 5},
        {'&', '&', alt_1 + 6},
        {'*', '*', alt_1 + 7},
        {'(', '(', alt_1 + 8},
    };
    for (const auto& k : keys)
        if (ch == static_cast<char32_t>(k.plain) || ch == static_cast<char32_t>(k.shifted)) return k.scan;
    return 0;
}

PcKey alt_character(char32_t ch)
{
    switch (ch) {
    case 3: return PcKey{PcKey::quit, 0, {0, 0}}; // Ctrl+C stays the wish to leave
    case 13: return ext(alt_enter);
    case 9: return ext(alt_tab);
    case 8:
    case 127: return ext(alt_backspace);
    case ' ': return chr(space); // the PC gives Alt+Space as a space
    default: break;
    }
    const std::uint8_t scan = alt_scan_code(ch);
    return scan ? ext(scan) : no_key;
}

PcKey decode_character(char32_t ch, bool alt)
{
    if (alt) return alt_character(ch);
    if (ch == 3) return PcKey{PcKey::quit, 0, {0, 0}};
    if (ch == 127) return chr(backspace); // the Backspace of most terminals
    if (ch == 0) return ext(ctrl_2);      // Ctrl+2 (Ctrl+Space on terminals): never a lone 0
    if (ch < 128) return chr(static_cast<int>(ch));
    if (const auto byte = cp437_from_unicode(ch)) return chr(*byte);
    return no_key;
}

} // namespace platform::terminal
