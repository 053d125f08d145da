// The register sequences behind get, set and counter: 8255 at offsets 0-3, 8254 at 8-11.
#include "io/operations.h"

#include "io/line_names.h"
#include "platform/pit8254/pit8254.h"
#include "selftest/no_board.h"

#include <array>
#include <cstdio>
#include <utility>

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
    else if (line.bit >= 0) groups[line.bit < 4 ? 2 : 3] = true;
    else if (line.half >= 0) groups[2 + line.half] = true;
    else groups[2] = groups[3] = true;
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
        values.push_back({line, static_cast<std::uint8_t>((byte & line_mask(line)) >> line_shift(line))});
    }
    return values;
}

namespace {

// The loopback plug's partner of a line: A.n and B.n, C.n and C.(n+4).
std::pair<int, int> partner_of(int port, int bit)
{
    return port < 2 ? std::pair{1 - port, bit} : std::pair{2, bit ^ 4};
}

// Each driven line read back through its partner on the plug, which must show its level.
void verify_through_plug(Board& board, const IoCommand& command, SetResult& result)
{
    const PpiState& st = board.state;
    std::array<int, 3> port_value{-1, -1, -1};
    for (const IoAssign& a : command.assigns)
        for (int bit = 0; bit < 8; ++bit) {
            if (!((line_mask(a.line) >> bit) & 1)) continue;
            const auto [pp, pb] = partner_of(a.line.port, bit);
            const std::string name = io_line_name(single_line(a.line.port, bit));
            const std::string partner = io_line_name(single_line(pp, pb));
            if ((output_mask(st.mode, pp) >> pb) & 1) {
                result.unchecked.push_back(name + " (" + partner + " is an output)");
                continue;
            }
            int& v = port_value[static_cast<std::size_t>(pp)];
            if (v < 0) v = in(board, static_cast<std::uint16_t>(pp));
            const int want = (st.latch[a.line.port] >> bit) & 1, got = (v >> pb) & 1;
            if (got != want)
                result.mismatches.push_back(name + " does not follow through the plug: " + partner + " read " +
                                            std::to_string(got) + ", not " + std::to_string(want));
        }
}

} // namespace

SetResult set_lines(Board& board, const IoCommand& command, bool through_plug)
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
            if (line_mask(a.line) == 0xFF) whole[a.line.port] = true;
        for (int p = 0; p < 3; ++p) {
            const auto kept = static_cast<std::uint8_t>(output_mask(before.mode, p) & output_mask(mode, p));
            const auto value = static_cast<std::uint8_t>(before.latch[static_cast<std::size_t>(p)] & kept);
            if (kept == 0 || whole[p] || value == 0) continue;
            out(board, static_cast<std::uint16_t>(p), value);
            st.latch[static_cast<std::size_t>(p)] = value;
            IoLine port;
            port.port = static_cast<std::uint8_t>(p);
            result.restored.push_back({port, value});
        }
    }
    result.mode = st.mode;

    for (const IoAssign& a : command.assigns) {
        auto& latch = st.latch[a.line.port];
        if (a.line.bit < 0) {
            // A port, or a half of C: the other half keeps its latch.
            const std::uint8_t mask = line_mask(a.line);
            latch = static_cast<std::uint8_t>((latch & ~mask) | ((a.value << line_shift(a.line)) & mask));
            out(board, a.line.port, latch);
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
        // Every port or line set must read back as written: an output port reads its latch,
        // so this shows what the 8255 holds, not the level on the pin.
        for (const IoAssign& a : command.assigns) {
            const std::uint8_t got = in(board, a.line.port);
            const std::uint8_t mask = line_mask(a.line);
            const int shift = line_shift(a.line);
            if ((got & mask) == (st.latch[a.line.port] & mask)) continue;
            const unsigned value = static_cast<unsigned>((got & mask) >> shift);
            const bool line = a.line.bit >= 0;
            result.mismatches.push_back(shown_name(a.line) + " read " + (line ? std::to_string(value) : hex(value)) +
                                        " from its output latch, not " +
                                        (line ? std::to_string(a.value) : hex(a.value)));
        }
        if (through_plug) verify_through_plug(board, command, result);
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

bool bus_is_empty(Board& board)
{
    for (std::uint16_t p = 0; p < 3; ++p)
        if (in(board, p) != 0xFF) return false;
    for (int i = 0; i < 2; ++i) {
        const CounterReading r = read_counter(board, 0);
        if (r.status != 0xFF || r.raw != 0xFFFF) return false;
    }
    return true;
}

std::string no_board_warning(std::uint16_t base)
{
    return "no board answers at " + std::to_string(base) +
           "?: every register read 0xFF and counter 0 did not move, as an empty bus reads; " +
           selftest::no_board_hint(base);
}

std::uint8_t read_counter_status(Board& board, int counter)
{
    out(board, timer_control, static_cast<std::uint8_t>(0xE0 | 2 << counter));
    return in(board, static_cast<std::uint16_t>(counter_base + counter));
}

} // namespace io
