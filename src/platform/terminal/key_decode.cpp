// The decoder: units to terminal keys (the description's strings first, then the forms), and
// terminal keys to PC keys with the Esc rules.
#include "platform/terminal/key_decode.h"

#include "platform/pc_keys.h"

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

// A CSI's key: the code point forms (CSI u, modifyOtherKeys' CSI 27;m;k ~), the numbered
// keys (~, rxvt's ^ $ @) and the lettered ones.
TerminalKey csi_key(const InputUnit& u)
{
    if (u.marker || u.intermediate) return {}; // replies and private forms, never a key
    if (u.final == 'u') {
        const int code = u.parameter(0);
        if (code < 0 || u.parameter(1, 1) == 3) return {}; // no code; a key's release
        int modifiers = modifiers_of_parameter(u.parameter(1));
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
    } else key = csi_key(u);
    const bool held_apply = key.key != Key::character && key.key != Key::f11 && key.key != Key::f12;
    if (settings_.held_modifiers && held_apply)
        key.modifiers = add_modifiers(key.modifiers, settings_.held_modifiers());
    return key;
}

bool KeyDecoder::next(DecodedKeys& out, bool delay_passed)
{
    out = {};
    if (!pending()) return false;
    const std::string_view view = std::string_view(buffer_).substr(start_);
    // A buffer full of one unfinished unit is decided now: nothing more could complete it.
    const bool decide = delay_passed || view.size() >= capacity;

    if (view.size() >= 2 && view[0] == 0x1B && view[1] == 0x1B) {
        const InputUnit inner = split_unit(view.substr(1), settings_.utf8, decide);
        if (inner.kind == InputUnit::incomplete) return false;
        if (is_sequence(inner.kind)) {
            TerminalKey key = sequence_key(inner, view.substr(1, inner.length));
            start_ += 1 + inner.length;
            if (key.key >= Key::f1 && key.key <= Key::f10 && key.modifiers >= 0) {
                key.modifiers |= mod_alt;
                add(out, pc_key_of(key));
            } else {
                add(out, esc_key); // no Alt form: the Esc was a key of its own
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
    case InputUnit::character: add(out, decode_character(u.ch, false)); break;
    case InputUnit::escape: add(out, esc_key); break;
    case InputUnit::escape_char: {
        if (const KeyString* s = described(bytes)) {
            add(out, pc_key_of(s->key));
            break;
        }
        const PcKey plain = decode_character(u.ch, false), alt = decode_character(u.ch, true);
        if (!(alt == plain)) {
            add(out, alt);
            break;
        }
        add(out, esc_key); // no Alt form: the Esc was a key of its own
        add(out, plain);
        break;
    }
    case InputUnit::csi:
    case InputUnit::ss3:
    case InputUnit::linux_key: add(out, pc_key_of(sequence_key(u, bytes))); break;
    case InputUnit::incomplete:
    case InputUnit::string:
    case InputUnit::broken: break;
    }
    return true;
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
