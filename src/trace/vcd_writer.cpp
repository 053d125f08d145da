// Identifiers are single printable characters from '!' on: 24 lines, the mode word, six counts.
#include "trace/vcd_writer.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <optional>
#include <string>

namespace trace {

namespace {

// Writes the dump as a stream, holding back only the newest waveform. begin must come first, as it
// declares the variables and dumps them all as unknown; change then takes waveforms in turn, and
// end closes the dump. A held waveform is written once a later time arrives, as the differences
// from the last one written. The helpers above the class form the one-bit and multi-bit value
// lines.
constexpr int mode_id = 24, loaded_id = 25, read_id = 28;

// id(0) is '!', id(24) is '9' and id(30), the last one used, is '?'.
char id(int n) { return static_cast<char>('!' + n); }

void bit(std::FILE* out, int n, bool known, bool level)
{
    std::fprintf(out, "%c%c\n", known ? (level ? '1' : '0') : 'x', id(n));
}

void vector(std::FILE* out, int n, int width, const std::optional<std::uint32_t>& value)
{
    if (!value) {
        // A single x stands for the full width, since VCD readers extend it to the left.
        std::fprintf(out, "bx %c\n", id(n));
        return;
    }
    // Room for 32 digits and the closing zero, so width must not exceed 32. The highest bit comes
    // first: 5 at width 8 gives "00000101".
    char bits[33];
    for (int i = 0; i < width; ++i) bits[i] = (*value >> (width - 1 - i)) & 1 ? '1' : '0';
    bits[width] = '\0';
    std::fprintf(out, "b%s %c\n", bits, id(n));
}

// Lets the 8-bit mode word go through vector, with no value staying no value.
std::optional<std::uint32_t> widen(const std::optional<std::uint8_t>& v)
{
    if (!v) return std::nullopt;
    return *v;
}

} // namespace

VcdWriter::VcdWriter(std::FILE* out, bool lines_only) : out_(out), lines_only_(lines_only) {}

void VcdWriter::begin()
{
    std::fputs("$version vx420-trace 1.0.0 $end\n"
               "$comment the VX420's connector lines and registers from a register trace $end\n"
               "$timescale 1 us $end\n"
               "$scope module vx420 $end\n"
               "$scope module P2 $end\n",
               out_);
    for (int port = 0; port < 3; ++port)
        for (int b = 0; b < 8; ++b)
            std::fprintf(out_, "$var wire 1 %c %s_pin%d $end\n", id(port * 8 + b), line_signal(port, b).c_str(),
                         line_pin(port, b));
    // Closes P2 only; the module vx420 stays open so that the register scopes nest inside it.
    std::fputs("$upscope $end\n", out_);
    if (!lines_only_) {
        std::fprintf(out_, "$scope module ppi8255 $end\n$var reg 8 %c mode_word $end\n$upscope $end\n", id(mode_id));
        std::fputs("$scope module pit8254 $end\n", out_);
        for (int n = 0; n < 3; ++n)
            std::fprintf(out_, "$var reg 16 %c counter%d_loaded $end\n$var reg 16 %c counter%d_read $end\n",
                         id(loaded_id + n), n, id(read_id + n), n);
        std::fputs("$upscope $end\n", out_);
    }
    std::fputs("$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n", out_);
    // Later changes are written as differences from written_, so these values must agree with the
    // Waveform it starts as.
    for (int n = 0; n < 24; ++n) bit(out_, n, false, false);
    if (!lines_only_) {
        vector(out_, mode_id, 8, std::nullopt);
        for (int n = 0; n < 3; ++n) {
            vector(out_, loaded_id + n, 16, std::nullopt);
            vector(out_, read_id + n, 16, std::nullopt);
        }
    }
    std::fputs("$end\n", out_);
}

void VcdWriter::change(std::int64_t t_us, const Waveform& wave)
{
    // A later time proves the held state final. With changes at 10, 10 and 12, the second replaces
    // the first, and the third writes #10 and is then held itself.
    if (pending_ && t_us > pending_us_) write_pending();
    // The time is set only when nothing is held, so a change at 8 after one at 10 joins the state
    // at 10 and time stamps never run backwards.
    if (!pending_) pending_us_ = std::max(t_us, pending_us_);
    pending_ = true;
    pending_wave_ = wave;
}

void VcdWriter::write_pending()
{
    pending_ = false;
    const Waveform& now = pending_wave_;
    Waveform& was = written_;
    // Returning before the stamp keeps out times at which nothing visible changed, including
    // register changes when only lines are wanted.
    if (now == was || (lines_only_ && now.lines == was.lines)) return;
    std::fprintf(out_, "#%" PRId64 "\n", pending_us_);
    for (std::size_t p = 0; p < 3; ++p)
        for (int b = 0; b < 8; ++b) {
            const auto mask = static_cast<std::uint8_t>(1u << b);
            const bool known = now.lines.known[p] & mask, level = now.lines.level[p] & mask;
            const bool was_known = was.lines.known[p] & mask, was_level = was.lines.level[p] & mask;
            // While a line is unknown its level bit means nothing, so a difference there is not
            // written.
            if (known != was_known || (known && level != was_level))
                bit(out_, static_cast<int>(p) * 8 + b, known, level);
        }
    if (!lines_only_) {
        if (now.mode_word != was.mode_word) vector(out_, mode_id, 8, widen(now.mode_word));
        for (std::size_t n = 0; n < 3; ++n) {
            if (now.loaded[n] != was.loaded[n]) vector(out_, loaded_id + static_cast<int>(n), 16, now.loaded[n]);
            if (now.read[n] != was.read[n]) vector(out_, read_id + static_cast<int>(n), 16, now.read[n]);
        }
    }
    // was refers to written_, so this makes the state just written the base for the next
    // comparison.
    was = now;
}

void VcdWriter::end(std::int64_t t_us)
{
    if (pending_) write_pending();
    // One past the later of the trace's end and the last change: if both are 10, the closing stamp
    // is #11.
    std::fprintf(out_, "#%" PRId64 "\n", std::max(t_us, pending_us_) + 1);
}

} // namespace trace
