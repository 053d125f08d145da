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
        if (b == '$' && kind == InputUnit::csi && any && !u.marker && !u.intermediate) {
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
            break;
        }
        // A byte no sequence holds: the sequence was cut short, and that byte begins anew.
        return unit(InputUnit::broken, i);
    }
    if (u.length == 0) return unfinished(bytes.size(), delay_passed);
    if (u.parameter_count > InputUnit::max_parameters) u.parameter_count = InputUnit::max_parameters;
    return u;
}

// A control string after its introducer, up to BEL or ST (ESC \); CAN and SUB cancel it, and
// any other Esc ends it and begins anew.
InputUnit control_string(std::string_view bytes, bool delay_passed)
{
    for (std::size_t i = 2; i < bytes.size(); ++i) {
        const char b = bytes[i];
        if (b == bel || b == can || b == sub) return unit(InputUnit::string, i + 1);
        if (b != esc) continue;
        if (i + 1 >= bytes.size()) break;
        return unit(InputUnit::string, bytes[i + 1] == '\\' ? i + 2 : i);
    }
    return unfinished(bytes.size(), delay_passed);
}

} // namespace

InputUnit split_unit(std::string_view bytes, bool utf8, bool delay_passed)
{
    const auto first = static_cast<unsigned char>(bytes[0]);
    if (first != esc) {
        if (first < 0x80) return unit(InputUnit::character, 1, first);
        return utf8 ? utf8_character(bytes, delay_passed) : unit(InputUnit::character, 1, first);
    }
    if (bytes.size() == 1) return delay_passed ? unit(InputUnit::escape, 1) : unit(InputUnit::incomplete, 0);
    const auto second = static_cast<unsigned char>(bytes[1]);
    // Esc before another Esc, or before a character beyond ASCII (which has no Alt form).
    if (second == esc || second >= 0x80) return unit(InputUnit::escape, 1);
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
        return control_string(bytes, delay_passed);
    default: return unit(InputUnit::escape_char, 2, second);
    }
}

} // namespace platform::terminal
