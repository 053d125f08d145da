// Line names: each form read into one IoLine, and P2's pins from the board's pin table.
#include "io/line_names.h"

#include "board/p2_pins.h"

#include <cctype>

namespace io {

namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// "a" to "c" in either case as a port number; -1 otherwise.
int port_letter(char c)
{
    const char l = lower(c);
    return l >= 'a' && l <= 'c' ? l - 'a' : -1;
}

int digit(char c) { return c >= '0' && c <= '7' ? c - '0' : -1; }

bool read_name(std::string_view t, IoLine& line)
{
    line.bit = -1;
    line.half = -1;
    if (t.size() == 1 && port_letter(t[0]) >= 0) {
        line.port = static_cast<std::uint8_t>(port_letter(t[0]));
        return true;
    }
    if (t.size() == 2 && lower(t[0]) == 'c' && (lower(t[1]) == 'l' || lower(t[1]) == 'h')) {
        line.port = 2;
        line.half = lower(t[1]) == 'l' ? 0 : 1;
        return true;
    }
    // "A.3" and "PA3".
    int port = -1, bit = -1;
    if (t.size() == 3 && t[1] == '.') port = port_letter(t[0]), bit = digit(t[2]);
    else if (t.size() == 3 && lower(t[0]) == 'p') port = port_letter(t[1]), bit = digit(t[2]);
    if (port >= 0 && bit >= 0) {
        line.port = static_cast<std::uint8_t>(port);
        line.bit = static_cast<std::int8_t>(bit);
        return true;
    }
    // "pin23": the pin of P2 that carries one of the 24 lines.
    if (t.size() < 4 || t.size() > 5 || lower(t[0]) != 'p' || lower(t[1]) != 'i' || lower(t[2]) != 'n') return false;
    int pin = 0;
    for (char c : t.substr(3)) {
        if (c < '0' || c > '9') return false;
        pin = pin * 10 + (c - '0');
    }
    for (int p = 0; p < 3; ++p)
        for (int b = 0; b < 8; ++b)
            if (p2_pin(p, b) == pin) {
                line.port = static_cast<std::uint8_t>(p);
                line.bit = static_cast<std::int8_t>(b);
                return true;
            }
    return false;
}

} // namespace

bool parse_io_line(std::string_view text, IoLine& line)
{
    IoLine read;
    if (!read_name(text, read)) return false;
    read.written = std::string(text);
    line = read;
    return true;
}

IoLine single_line(int port, int bit)
{
    IoLine line;
    line.port = static_cast<std::uint8_t>(port);
    line.bit = static_cast<std::int8_t>(bit);
    return line;
}

std::string io_line_name(const IoLine& line)
{
    std::string name(1, static_cast<char>('A' + line.port));
    if (line.bit >= 0) name += "." + std::to_string(line.bit);
    else if (line.half >= 0) name += line.half == 0 ? "l" : "h";
    return name;
}

std::string shown_name(const IoLine& line) { return line.written.empty() ? io_line_name(line) : line.written; }

std::uint8_t line_mask(const IoLine& line)
{
    if (line.bit >= 0) return static_cast<std::uint8_t>(1u << line.bit);
    if (line.half >= 0) return line.half == 0 ? 0x0F : 0xF0;
    return 0xFF;
}

int line_shift(const IoLine& line) { return line.bit >= 0 ? line.bit : line.half == 1 ? 4 : 0; }

unsigned line_max(const IoLine& line) { return static_cast<unsigned>(line_mask(line) >> line_shift(line)); }

std::string signal_name(int port, int bit)
{
    return std::string("P") + static_cast<char>('A' + port) + static_cast<char>('0' + bit);
}

int p2_pin(int port, int bit) { return connector_pin(signal_name(port, bit)); }

} // namespace io
