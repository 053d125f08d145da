// The splitter: one unit from the front of the bytes read, by ECMA-48's byte classes.
#include "platform/terminal/input_split.h"

namespace platform::terminal {

namespace {

constexpr char esc = 0x1B, bel = 0x07, can = 0x18, sub = 0x1A;
constexpr int largest_number = 1'000'000; // beyond any key; parameters stop growing here

bool is_parameter(unsigned char b) { return b >= 0x30 && b <= 0x3F; }
bool is_intermediate(unsigned char b) { return b >= 0x20 && b <= 0x2F; }
bool is_final(unsigned char b) { return b >= 0x40 && b <= 0x7E; }

InputUnit unit(InputUnit::Kind kind, std::size_t length, char32_t ch = 0)
{
    InputUnit u;
    u.kind = kind;
    u.length = length;
    u.ch = ch;
    return u;
}

// A sequence begun but not finished: wait, or once the delay has passed, drop it.
InputUnit unfinished(std::size_t length, bool delay_passed)
{
    return delay_passed ? unit(InputUnit::broken, length) : unit(InputUnit::incomplete, 0);
}

InputUnit utf8_character(std::string_view bytes, bool delay_passed)
{
    const auto lead = static_cast<unsigned char>(bytes[0]);
    std::size_t length = 0;
    char32_t ch = 0, least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, ch = lead & 0x1F, least = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, ch = lead & 0x0F, least = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, ch = lead & 0x07, least = 0x10000;
    else return unit(InputUnit::broken, 1);
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= bytes.size()) return unfinished(i, delay_passed);
        const auto b = static_cast<unsigned char>(bytes[i]);
        if ((b & 0xC0) != 0x80) return unit(InputUnit::broken, i);
        ch = (ch << 6) | (b & 0x3F);
    }
    if (ch < least || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return unit(InputUnit::broken, length);
    return unit(InputUnit::character, length, ch);
}

// Parameters and final from `start` on (after ESC [ or ESC O). rxvt ends its modified keys
// in $, which ECMA-48 counts as an intermediate: after plain numbers it is taken as final.
InputUnit control_sequence(std::string_view bytes, std::size_t start, InputUnit::Kind kind, bool delay_passed)
{
    InputUnit u;
    u.kind = kind;
    std::size_t i = start;
    if (i < bytes.size() && kind == InputUnit::csi && static_cast<unsigned char>(bytes[i]) >= '<' &&
        static_cast<unsigned char>(bytes[i]) <= '?')
        u.marker = bytes[i++];
    std::size_t part = 0;
    bool any = false;
    for (; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (is_parameter(b) && !u.intermediate) {
            if (!any) {
                any = true;
                u.parameter_count = 1;
                u.parameters[0].fill(-1);
            }
            if (b == ';') {
                if (u.parameter_count < InputUnit::max_parameters) u.parameters[u.parameter_count].fill(-1);
                ++u.parameter_count;
                part = 0;
            } else if (b == ':') {
                ++part;
            } else if (b <= '9') {
                if (u.parameter_count <= InputUnit::max_parameters && part < InputUnit::max_parts) {
                    int& value = u.parameters[u.parameter_count - 1][part];
                    if (value < 0) value = 0;
                    if (value < largest_number) value = value * 10 + (b - '0');
                }
            } else {
                u.marker = static_cast<char>(b); // < = > ? among the parameters: no key
            }
            continue;
        }
        // rxvt's keys carry one number before $; a mode report (CSI 4;2$y) has two, its $ an
        // intermediate.
        if (b == '$' && kind == InputUnit::csi && any && u.parameter_count == 1 && u.parameters[0][1] < 0 &&
            !u.marker && !u.intermediate) {
            u.final = '$';
            u.length = i + 1;
            break;
        }
        if (is_intermediate(b)) {
            u.intermediate = true;
            continue;
        }
        if (is_final(b) && (kind == InputUnit::csi || any)) {
            u.final = static_cast<char>(b);
            u.length = i + 1;
            // An X10 mouse report: CSI M and three bytes of button and position, any values.
            if (kind == InputUnit::csi && b == 'M' && !any && !u.marker && !u.intermediate) {
                u.mouse = true;
                if (bytes.size() < u.length + 3) return unfinished(bytes.size(), delay_passed);
                u.length += 3;
            }
            break;
        }
        // A byte no sequence holds: the sequence was cut short, and that byte begins anew.
        return unit(InputUnit::broken, i);
    }
    if (u.length == 0) return unfinished(bytes.size(), delay_passed);
    if (u.parameter_count > InputUnit::max_parameters) u.parameter_count = InputUnit::max_parameters;
    return u;
}

// A control string from `start` on (after its introducer), up to its terminator; one not
// ended yet is open, whatever the delay, without a last Esc that may begin its ST.
InputUnit control_string(std::string_view bytes, std::size_t start, bool eight_bit)
{
    const StringRest rest = control_string_rest(bytes.substr(start), eight_bit);
    InputUnit u = unit(rest.ended ? InputUnit::string : InputUnit::string_open, start + rest.length);
    u.eight_bit = eight_bit;
    return u;
}

// The 8-bit forms: CSI 0x9B, SS3 0x8F, and the control strings DCS 0x90, SOS 0x98, OSC 0x9D,
// PM 0x9E and APC 0x9F. Other C1 bytes are a unit of their own, which no key is.
InputUnit c1_unit(std::string_view bytes, bool delay_passed)
{
    InputUnit u;
    switch (static_cast<unsigned char>(bytes[0])) {
    case 0x9B: u = control_sequence(bytes, 1, InputUnit::csi, delay_passed); break;
    case 0x8F:
        if (bytes.size() == 1) return unfinished(1, delay_passed);
        if (is_parameter(static_cast<unsigned char>(bytes[1])))
            u = control_sequence(bytes, 1, InputUnit::ss3, delay_passed);
        else if (is_final(static_cast<unsigned char>(bytes[1])) || bytes[1] == ' ') {
            u = unit(InputUnit::ss3, 2);
            u.final = bytes[1];
        } else return unit(InputUnit::broken, 1);
        break;
    case 0x90:
    case 0x98:
    case 0x9D:
    case 0x9E:
    case 0x9F: return control_string(bytes, 1, true);
    default: return unit(InputUnit::broken, 1);
    }
    u.eight_bit = true;
    return u;
}

} // namespace

StringRest control_string_rest(std::string_view bytes, bool eight_bit)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char b = bytes[i];
        if (b == bel || b == can || b == sub) return {i + 1, true};
        if (eight_bit && static_cast<unsigned char>(b) == 0x9C) return {i + 1, true};
        if (b != esc) continue;
        if (i + 1 >= bytes.size()) return {i, false};
        return bytes[i + 1] == '\\' ? StringRest{i + 2, true} : StringRest{i, true};
    }
    return {bytes.size(), false};
}

InputUnit split_unit(std::string_view bytes, bool utf8, bool delay_passed)
{
    const auto first = static_cast<unsigned char>(bytes[0]);
    if (first != esc) {
        if (first < 0x80) return unit(InputUnit::character, 1, first);
        if (first < 0xA0) return c1_unit(bytes, delay_passed);
        return utf8 ? utf8_character(bytes, delay_passed) : unit(InputUnit::character, 1, first);
    }
    if (bytes.size() == 1) return delay_passed ? unit(InputUnit::escape, 1) : unit(InputUnit::incomplete, 0);
    const auto second = static_cast<unsigned char>(bytes[1]);
    // Esc before another Esc or a C1 byte: an Esc of its own, and what follows begins anew.
    if (second == esc || (second >= 0x80 && second < 0xA0)) return unit(InputUnit::escape, 1);
    if (second >= 0x80) { // Esc and a character beyond ASCII: one unit, whose Alt form the PC has not
        InputUnit c = utf8 ? utf8_character(bytes.substr(1), delay_passed) : unit(InputUnit::character, 1, second);
        if (c.kind == InputUnit::incomplete) return c;
        if (c.kind != InputUnit::character) return unit(InputUnit::escape, 1);
        return unit(InputUnit::escape_char, 1 + c.length, c.ch);
    }
    const bool alone = bytes.size() == 2; // the introducer, and nothing after it yet
    switch (second) {
    case '[':
        if (alone) return delay_passed ? unit(InputUnit::escape_char, 2, '[') : unit(InputUnit::incomplete, 0);
        if (bytes[2] == '[') {
            if (bytes.size() == 3) return unfinished(3, delay_passed);
            if (!is_final(static_cast<unsigned char>(bytes[3]))) return unit(InputUnit::broken, 3);
            InputUnit u = unit(InputUnit::linux_key, 4);
            u.final = bytes[3];
            return u;
        }
        return control_sequence(bytes, 2, InputUnit::csi, delay_passed);
    case 'O':
        if (alone) return delay_passed ? unit(InputUnit::escape_char, 2, 'O') : unit(InputUnit::incomplete, 0);
        if (is_parameter(static_cast<unsigned char>(bytes[2])))
            return control_sequence(bytes, 2, InputUnit::ss3, delay_passed);
        if (bytes[2] >= 0x20 && bytes[2] <= 0x7E) {
            InputUnit u = unit(InputUnit::ss3, 3);
            u.final = bytes[2];
            return u;
        }
        return unit(InputUnit::escape_char, 2, 'O'); // Alt+O, then a control character
    case ']':
    case 'P':
    case '_':
    case '^':
    case 'X':
        if (alone) return delay_passed ? unit(InputUnit::escape_char, 2, second) : unit(InputUnit::incomplete, 0);
        return control_string(bytes, 2, false);
    default: return unit(InputUnit::escape_char, 2, second);
    }
}

} // namespace platform::terminal
