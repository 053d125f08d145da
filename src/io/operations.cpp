// The register sequences behind get, set and counter: 8255 at offsets 0-3, 8254 at 8-11.
#include "io/operations.h"

#include "platform/pit8254/pit8254.h"

#include <array>
#include <cstdio>

namespace io {

namespace {

constexpr std::uint16_t ppi_control = 3, counter_base = 8, timer_control = 11;

std::uint8_t in(Board& b, std::uint16_t offset) { return b.bus.in(static_cast<std::uint16_t>(b.base + offset)); }
void out(Board& b, std::uint16_t offset, std::uint8_t value)
{
    b.bus.out(static_cast<std::uint16_t>(b.base + offset), value);
}

// The direction group (A, B, C low, C high) a line or port belongs to; a whole port C is both.
void groups_of(const IoLine& line, bool (&groups)[4])
{
    if (line.port < 2) groups[line.port] = true;
    else if (line.bit < 0) groups[2] = groups[3] = true;
    else groups[line.bit < 4 ? 2 : 3] = true;
}

std::string hex(unsigned v)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", v);
    return text;
}

} // namespace

std::vector<LineValue> get_lines(Board& board, const std::vector<IoLine>& lines)
{
    std::array<int, 3> port_value{-1, -1, -1};
    std::vector<LineValue> values;
    for (const IoLine& line : lines) {
        int& v = port_value[line.port];
        if (v < 0) v = in(board, line.port);
        const auto byte = static_cast<std::uint8_t>(v);
        values.push_back({line, line.bit < 0 ? byte : static_cast<std::uint8_t>((byte >> line.bit) & 1)});
    }
    return values;
}

SetResult set_lines(Board& board, const IoCommand& command)
{
    SetResult result;
    PpiState& st = board.state;
    Directions dirs = directions_of(st.mode);
    for (std::size_t g = 0; g < 4; ++g)
        if (command.dirs[g] != Direction::keep) dirs[g] = command.dirs[g];
    bool driven[4] = {};
    for (const IoAssign& a : command.assigns) groups_of(a.line, driven);
    for (std::size_t g = 0; g < 4; ++g)
        if (driven[g]) dirs[g] = Direction::out;

    const std::uint8_t mode = mode_word(dirs);
    if (mode != st.mode || !st.known) {
        // A mode word clears every output latch: the outputs that stay outputs get their
        // values back, unless this command writes the whole port anyway.
        const PpiState before = st;
        out(board, ppi_control, mode);
        st.mode = mode;
        st.latch = {0, 0, 0};
        st.known = true;
        result.mode_changed = true;
        bool whole[3] = {};
        for (const IoAssign& a : command.assigns)
            if (a.line.bit < 0) whole[a.line.port] = true;
        for (int p = 0; p < 3; ++p) {
            const auto kept = static_cast<std::uint8_t>(output_mask(before.mode, p) & output_mask(mode, p));
            const auto value = static_cast<std::uint8_t>(before.latch[static_cast<std::size_t>(p)] & kept);
            if (kept == 0 || whole[p] || value == 0) continue;
            out(board, static_cast<std::uint16_t>(p), value);
            st.latch[static_cast<std::size_t>(p)] = value;
            result.restored.push_back({IoLine{static_cast<std::uint8_t>(p), -1}, value});
        }
    }
    result.mode = st.mode;

    for (const IoAssign& a : command.assigns) {
        auto& latch = st.latch[a.line.port];
        if (a.line.bit < 0) {
            latch = a.value;
            out(board, a.line.port, a.value);
        } else if (a.line.port == 2) {
            // Bit set/reset: one line of C changes and no other is touched.
            out(board, ppi_control, static_cast<std::uint8_t>(a.line.bit << 1 | a.value));
            const auto bit = static_cast<std::uint8_t>(1u << a.line.bit);
            latch = static_cast<std::uint8_t>(a.value ? latch | bit : latch & ~bit);
        } else {
            const auto bit = static_cast<std::uint8_t>(1u << a.line.bit);
            latch = static_cast<std::uint8_t>(a.value ? latch | bit : latch & ~bit);
            out(board, a.line.port, latch);
        }
        result.written.push_back({a.line, a.value});
    }

    if (command.verify) {
        // Every port or line set must read back as written (an output reads its latch).
        for (const IoAssign& a : command.assigns) {
            const std::uint8_t got = in(board, a.line.port);
            const std::uint8_t want = st.latch[a.line.port];
            const std::uint8_t mask = a.line.bit < 0 ? 0xFF : static_cast<std::uint8_t>(1u << a.line.bit);
            if ((got & mask) == (want & mask)) continue;
            if (a.line.bit < 0)
                result.mismatches.push_back(io_line_name(a.line) + " read " + hex(got) + ", not " + hex(want));
            else
                result.mismatches.push_back(io_line_name(a.line) + " read " + std::to_string((got >> a.line.bit) & 1) +
                                            ", not " + std::to_string(a.value));
        }
    }
    return result;
}

CounterLoadResult load_counter(Board& board, const IoCommand& command)
{
    CounterLoadResult result;
    result.counter = command.counter;
    result.control = static_cast<std::uint8_t>(command.counter << 6 | 0x30 | command.mode << 1 | (command.bcd ? 1 : 0));
    const std::uint16_t raw =
        command.bcd ? platform::pit8254::to_bcd(command.load) : static_cast<std::uint16_t>(command.load);
    const auto port = static_cast<std::uint16_t>(counter_base + command.counter);
    out(board, timer_control, result.control);
    out(board, port, static_cast<std::uint8_t>(raw & 0xFF));
    out(board, port, static_cast<std::uint8_t>(raw >> 8));
    if (command.verify) {
        const std::uint8_t status = read_counter_status(board, command.counter);
        const auto want = static_cast<std::uint8_t>(result.control & 0x3F);
        if ((status & 0x3F) != want)
            result.mismatches.push_back("counter " + std::to_string(command.counter) + " status " + hex(status) +
                                        " does not show the control word " + hex(result.control));
    }
    return result;
}

CounterReading read_counter(Board& board, int counter)
{
    CounterReading r;
    r.counter = counter;
    const auto port = static_cast<std::uint16_t>(counter_base + counter);
    out(board, timer_control, static_cast<std::uint8_t>(0xC0 | 2 << counter)); // count and status
    r.status = in(board, port);
    switch ((r.status >> 4) & 3) {
    case 1: r.raw = in(board, port); break;
    case 2: r.raw = static_cast<std::uint16_t>(in(board, port) << 8); break;
    default: {
        const unsigned low = in(board, port);
        r.raw = static_cast<std::uint16_t>(in(board, port) << 8 | low);
        break;
    }
    }
    r.count = (r.status & 1) ? platform::pit8254::from_bcd(r.raw) : r.raw;
    return r;
}

std::uint8_t read_counter_status(Board& board, int counter)
{
    out(board, timer_control, static_cast<std::uint8_t>(0xE0 | 2 << counter));
    return in(board, static_cast<std::uint16_t>(counter_base + counter));
}

} // namespace io
