// The decoder: units to terminal keys (the description's strings first, then the forms), and
// terminal keys to PC keys with the Esc rules.
#include "platform/terminal/key_decode.h"

#include "platform/pc_keys.h"

#include <cerrno>
#include <cstdlib>

namespace platform::terminal {

namespace {

void add(DecodedKeys& out, const PcKey& key)
{
    if (key.kind != PcKey::none) out.keys[out.count++] = key;
}

const PcKey esc_key = ordinary_key(pc_key::esc);

bool is_sequence(InputUnit::Kind kind)
{
    return kind == InputUnit::csi || kind == InputUnit::ss3 || kind == InputUnit::linux_key;
}

int add_modifiers(int a, int b) { return a < 0 || b < 0 ? -1 : a | b; }

// kitty's functional codes of the keypad (KP_0 ... KP_BEGIN): the PC keypad's keys.
TerminalKey keypad_code_point(int code, int modifiers)
{
    constexpr int first = 57399, last = 57427;
    // clang-format off
    static constexpr char characters[] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '.', '/', '*', '-', '+'};
    static constexpr Key named[] = {Key::enter, Key::character, Key::character, Key::left, Key::right, Key::up,
                                    Key::down, Key::page_up, Key::page_down, Key::home, Key::end, Key::insert,
                                    Key::del, Key::centre};
    // clang-format on
    if (code < first || code > last) return {Key::none, 0, 0};
    const int index = code - first;
    if (index < 15) return {Key::character, static_cast<char32_t>(characters[index]), modifiers};
    const Key key = named[index - 15];
    if (key == Key::character) return {key, index == 16 ? U'=' : U',', modifiers}; // KP_EQUAL, KP_SEPARATOR
    return {key, 0, modifiers};
}

// A CSI's key: the code point forms (CSI u, modifyOtherKeys' CSI 27;m;k ~), the numbered
// keys (~, rxvt's ^ $ @) and the lettered ones. kitty's event type follows the modifiers
// (":1" press, ":2" repeat, ":3" release): a release is no key in any form.
TerminalKey csi_key(const InputUnit& u, bool linux_console)
{
    if (u.marker || u.intermediate || u.mouse) return {}; // replies, reports, private forms
    if (u.parameter(1, 1) == 3) return {};                // a key's release
    if (u.final == 'u') {
        const int code = u.parameter(0);
        if (code < 0) return {};
        int modifiers = modifiers_of_parameter(u.parameter(1));
        if (const TerminalKey keypad = keypad_code_point(code, modifiers); keypad.key != Key::none) return keypad;
        char32_t ch = static_cast<char32_t>(code);
        if (const int shifted = u.parameter(0, 1); shifted > 0 && modifiers > 0 && (modifiers & mod_shift)) {
            ch = static_cast<char32_t>(shifted); // the shifted key the terminal reports
            modifiers &= ~mod_shift;
        }
        return key_of_code_point(ch, modifiers);
    }
    if (u.final == '~' && u.parameter(0) == 27 && u.parameter_count >= 3) {
        const int code = u.parameter(2);
        if (code < 0) return {};
        return key_of_code_point(static_cast<char32_t>(code), modifiers_of_parameter(u.parameter(1)));
    }
    if (u.final == '~' || u.final == '^' || u.final == '$' || u.final == '@') {
        const int number = u.parameter(0);
        if (number < 0) return {};
        TerminalKey key = key_of_form(Form::csi, '~', number);
        int modifiers = modifiers_of_parameter(u.parameter(1));
        if (u.final == '^') modifiers = add_modifiers(modifiers, mod_ctrl);
        if (u.final == '$') modifiers = add_modifiers(modifiers, mod_shift);
        if (u.final == '@') modifiers = add_modifiers(modifiers, mod_ctrl | mod_shift);
        key.modifiers = add_modifiers(key.modifiers, modifiers);
        return key;
    }
    // A bare CSI P, Q or S is kitty's F1, F2 or F4 (a bare CSI R would be read as a cursor
    // report); on the Linux console CSI P is its Pause key.
    if (u.parameter_count == 0 && (u.final == 'P' || u.final == 'Q' || u.final == 'S')) {
        if (linux_console && u.final == 'P') return {};
        return key_of_form(Form::csi, u.final, 1);
    }
    // CSI [1;m] letter; older terminals send the modifier alone (CSI m letter).
    int number = 0, parameter = 0;
    if (u.parameter_count >= 2) number = u.parameter(0) < 0 ? 1 : u.parameter(0), parameter = u.parameter(1);
    else if (u.parameter_count == 1) number = 1, parameter = u.parameter(0);
    TerminalKey key = key_of_form(Form::csi, u.final, number);
    key.modifiers = add_modifiers(key.modifiers, modifiers_of_parameter(parameter));
    return key;
}

} // namespace

void KeyDecoder::push(std::string_view bytes)
{
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(bytes.substr(0, room()));
}

const KeyString* KeyDecoder::described(std::string_view bytes) const
{
    for (const KeyString& s : settings_.strings)
        if (s.bytes == bytes) return &s;
    return nullptr;
}

TerminalKey KeyDecoder::sequence_key(const InputUnit& u, std::string_view bytes) const
{
    TerminalKey key;
    if (const KeyString* s = described(bytes)) key = s->key;
    else if (u.kind == InputUnit::linux_key) key = key_of_form(Form::linux_, u.final, 0);
    else if (u.kind == InputUnit::ss3) {
        key = key_of_form(Form::ss3, u.final, 0);
        if (key.key == Key::character) return key; // the keypad's characters stand as typed
        if (u.parameter_count > 0)
            key.modifiers = add_modifiers(key.modifiers, modifiers_of_parameter(u.parameter(u.parameter_count - 1)));
    } else key = csi_key(u, settings_.linux_console);
    const bool held_apply = key.key != Key::character && key.key != Key::f11 && key.key != Key::f12;
    if (settings_.held_modifiers && held_apply)
        key.modifiers = add_modifiers(key.modifiers, settings_.held_modifiers());
    return key;
}

bool KeyDecoder::skip_ahead()
{
    const std::string_view view = std::string_view(buffer_).substr(start_);
    if (skip_ == Skip::sequence) {
        // Parameters and intermediates go on; a final byte ends the sequence with it, any
        // other byte ends it and begins anew.
        std::size_t i = 0;
        while (i < view.size() && static_cast<unsigned char>(view[i]) >= 0x20 &&
               static_cast<unsigned char>(view[i]) <= 0x3F)
            ++i;
        if (i == view.size()) {
            start_ += i;
            return false;
        }
        const auto b = static_cast<unsigned char>(view[i]);
        start_ += i + (b >= 0x40 && b <= 0x7E ? 1 : 0);
        skip_ = Skip::none;
        return true;
    }
    const StringRest rest = control_string_rest(view, skip_ == Skip::string_8bit);
    start_ += rest.length;
    if (!rest.ended) return false;
    skip_ = Skip::none;
    return true;
}

bool KeyDecoder::next(DecodedKeys& out, bool delay_passed)
{
    out = {};
    if (skip_ != Skip::none) return skip_ahead();
    if (!pending()) return false;
    const std::string_view view = std::string_view(buffer_).substr(start_);
    // A buffer full of one unfinished unit is decided now: nothing more could complete it.
    const bool full = view.size() >= capacity;
    const bool decide = delay_passed || full;

    if (view.size() >= 2 && view[0] == 0x1B && view[1] == 0x1B) {
        const InputUnit inner = split_unit(view.substr(1), settings_.utf8, decide);
        if (inner.kind == InputUnit::incomplete) return false;
        if (is_sequence(inner.kind) && !inner.eight_bit) {
            // Alt with the key the sequence names (urxvt's Alt+Up is Esc, then Up), or
            // nothing where the PC has no such code; a keypad character has no Alt form.
            TerminalKey key = sequence_key(inner, view.substr(1, inner.length));
            start_ += 1 + inner.length;
            if (key.key != Key::character && key.modifiers >= 0) {
                key.modifiers |= mod_alt;
                add(out, pc_key_of(key));
            }
            return true;
        }
        start_ += 1; // the first Esc is a key of its own; what follows starts afresh
        add(out, esc_key);
        return true;
    }

    const InputUnit u = split_unit(view, settings_.utf8, decide);
    if (u.kind == InputUnit::incomplete) return false;
    const std::string_view bytes = view.substr(0, u.length);
    start_ += u.length;
    switch (u.kind) {
    case InputUnit::character:
        if (u.ch == 8 || u.ch == 127) { // Backspace, or the other byte: Ctrl+Backspace
            add(out, ordinary_key(u.ch == settings_.backspace ? pc_key::backspace : 127));
            break;
        }
        add(out, decode_character(u.ch, false));
        break;
    case InputUnit::escape: add(out, esc_key); break;
    case InputUnit::escape_char:
        if (const KeyString* s = described(bytes)) add(out, pc_key_of(s->key));
        else add(out, decode_character(u.ch, true)); // its Alt form, or nothing
        break;
    case InputUnit::csi:
    case InputUnit::ss3:
    case InputUnit::linux_key:
        // In a UTF-8 locale a C1 byte is no character, and what it introduces no key.
        if (!(u.eight_bit && settings_.utf8)) add(out, pc_key_of(sequence_key(u, bytes)));
        break;
    case InputUnit::string_open: skip_ = u.eight_bit ? Skip::string_8bit : Skip::string; break;
    case InputUnit::broken:
        // A sequence as long as the buffer: the rest of it is passed over as it comes.
        if (full && !delay_passed && u.length == view.size() && view[0] == 0x1B) skip_ = Skip::sequence;
        break;
    case InputUnit::incomplete:
    case InputUnit::string: break;
    }
    return true;
}

int escape_delay_ms(const char* escdelay)
{
    constexpr int longest = 10000;
    if (!escdelay) return default_escape_delay_ms;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(escdelay, &end, 0);
    if (end == escdelay || *end != '\0' || errno != 0 || value < 0 || value > longest) return default_escape_delay_ms;
    return static_cast<int>(value);
}

} // namespace platform::terminal
