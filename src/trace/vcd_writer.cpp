// Identifiers are single printable characters from '!' on: 24 lines, the mode word, six counts
// and the access track. The string track's values are escaped as GTKWave reads them (\xHH).
#include "trace/vcd_writer.h"

#include <algorithm>
#include <cinttypes>

namespace trace {

namespace {

constexpr int mode_id = 24, loaded_id = 25, read_id = 28, text_id = 31;
constexpr int loaded_width = 17; // a load of 0 counts 65536 steps

// id(0) is '!', id(24) is '9' and id(30), the last one used, is '?'.
char id(int n) { return static_cast<char>('!' + n); }

// Values are made in a buffer and written once an event's changes are complete: formatted
// output a value at a time was most of the writer's time.
void bit(std::string& out, int n, bool known, bool level)
{
    out += known ? (level ? '1' : '0') : 'x';
    out += id(n);
    out += '\n';
}

void vector(std::string& out, int n, int width, const std::optional<std::uint32_t>& value)
{
    out += 'b';
    if (!value) {
        out += 'x';
    } else {
        for (int i = 0; i < width; ++i) out += (*value >> (width - 1 - i)) & 1 ? '1' : '0';
    }
    out += ' ';
    out += id(n);
    out += '\n';
}

void stamp_text(std::string& out, std::int64_t t_ns)
{
    char text[32];
    const int n = std::snprintf(text, sizeof text, "#%" PRId64 "\n", t_ns);
    out.append(text, static_cast<std::size_t>(n));
}

// Lets the 8-bit mode word go through vector, with no value staying no value.
std::optional<std::uint32_t> widen(const std::optional<std::uint8_t>& v)
{
    if (!v) return std::nullopt;
    return *v;
}

// A count as a number of steps: BCD digits read as decimal.
std::uint32_t count_value(std::uint32_t raw, bool bcd)
{
    if (!bcd) return raw & 0xFFFF;
    return (raw >> 12 & 15) * 1000 + (raw >> 8 & 15) * 100 + (raw >> 4 & 15) * 10 + (raw & 15);
}

void text_value(std::string& out, const std::string& text)
{
    static const char digits[] = "0123456789ABCDEF";
    out += 's';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F || c == '\\') {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += ch;
        }
    }
    out += ' ';
    out += id(text_id);
    out += '\n';
}

} // namespace

VcdTracks tracks_for(const Selection& s, bool lines_only)
{
    VcdTracks t;
    const bool ppi = s.chip != Chip::pit, pit = s.chip != Chip::ppi;
    for (std::size_t p = 0; p < 3; ++p) {
        const Register port = p == 0 ? Register::port_a : p == 1 ? Register::port_b : Register::port_c;
        t.ports[p] = ppi && (s.reg == Register::any || s.reg == port);
        const Register counter = p == 0 ? Register::counter0 : p == 1 ? Register::counter1 : Register::counter2;
        t.counters[p] = !lines_only && pit && (s.reg == Register::any || s.reg == counter);
    }
    t.mode_word =
        !lines_only && ppi && s.reg != Register::counter0 && s.reg != Register::counter1 && s.reg != Register::counter2;
    t.accesses = !lines_only;
    return t;
}

VcdWriter::VcdWriter(std::FILE* out, const VcdTracks& tracks, const Selection& selection)
        : out_(out), tracks_(tracks), selection_(selection)
{}

void VcdWriter::begin()
{
    std::fputs("$version vx420-trace 1.0.0 $end\n"
               "$comment the VX420's connector lines and registers from a register trace; the accesses of one "
               "microsecond follow each other a nanosecond apart $end\n"
               "$timescale 1 ns $end\n"
               "$scope module vx420 $end\n",
               out_);
    if (tracks_.ports[0] || tracks_.ports[1] || tracks_.ports[2]) {
        std::fputs("$scope module P2 $end\n", out_);
        for (int port = 0; port < 3; ++port) {
            if (!tracks_.ports[static_cast<std::size_t>(port)]) continue;
            for (int b = 0; b < 8; ++b)
                std::fprintf(out_, "$var wire 1 %c %s_pin%d $end\n", id(port * 8 + b), line_signal(port, b).c_str(),
                             line_pin(port, b));
        }
        std::fputs("$upscope $end\n", out_);
    }
    if (tracks_.mode_word)
        std::fprintf(out_, "$scope module ppi8255 $end\n$var reg 8 %c mode_word $end\n$upscope $end\n", id(mode_id));
    if (tracks_.counters[0] || tracks_.counters[1] || tracks_.counters[2]) {
        std::fputs("$scope module pit8254 $end\n", out_);
        for (int n = 0; n < 3; ++n)
            if (tracks_.counters[static_cast<std::size_t>(n)])
                std::fprintf(out_, "$var reg %d %c counter%d_loaded $end\n$var reg 16 %c counter%d_read $end\n",
                             loaded_width, id(loaded_id + n), n, id(read_id + n), n);
        std::fputs("$upscope $end\n", out_);
    }
    if (tracks_.accesses) std::fprintf(out_, "$var string 1 %c accesses $end\n", id(text_id));
    std::fputs("$upscope $end\n$enddefinitions $end\n", out_);
}

void VcdWriter::start(std::int64_t t_ns)
{
    started_ = true;
    last_ns_ = t_ns;
    std::string& out = buffer_;
    stamp_text(out, t_ns);
    out += "$dumpvars\n";
    for (std::size_t p = 0; p < 3; ++p) {
        if (!tracks_.ports[p]) continue;
        for (int b = 0; b < 8; ++b) {
            const auto mask = static_cast<std::uint8_t>(1u << b);
            bit(out, static_cast<int>(p) * 8 + b, now_.lines.known[p] & mask, now_.lines.level[p] & mask);
        }
    }
    if (tracks_.mode_word) vector(out, mode_id, 8, widen(now_.mode_word));
    for (std::size_t n = 0; n < 3; ++n) {
        if (!tracks_.counters[n]) continue;
        vector(out, loaded_id + static_cast<int>(n), loaded_width, now_.loaded[n]);
        vector(out, read_id + static_cast<int>(n), 16, now_.read[n]);
    }
    if (tracks_.accesses) {
        out += "sx ";
        out += id(text_id);
        out += '\n';
    }
    out += "$end\n";
    written_ = now_;
    flush();
}

void VcdWriter::flush()
{
    if (!buffer_.empty()) std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
    buffer_.clear();
}

void VcdWriter::event(const TimedEvent& timed, const Window& window, const std::string& text)
{
    const Event& e = timed.event;
    if (e.t_us > window.to) return;
    const bool before = e.last_us < window.from;
    if (!before && !started_) start(selection_.from ? window.from * 1000 : 0);
    if (timed.moves_wave) {
        now_.lines = timed.wave.lines;
        now_.mode_word = timed.wave.mode_word;
    }
    const auto n = static_cast<std::size_t>(e.unit);
    if (e.kind == EventKind::count_load) {
        const std::uint32_t steps = count_value(e.number, e.bcd);
        now_.loaded[n] = steps ? steps : e.bcd ? 10000u : 65536u;
    }
    if (e.kind == EventKind::count_read) now_.read[n] = count_value(e.number, e.bcd);
    if (before) return;
    // The line's nanosecond within its microsecond; a further event of the same line (a run of
    // count bytes makes two loads) the next one, so that neither hides the other.
    const std::int64_t t_us = std::max(e.t_us, window.from);
    const std::int64_t first_ns = t_us * 1000, last_ns = first_ns + 999;
    std::int64_t t_ns = first_ns + (e.t_us >= window.from ? std::min(e.slot, 999) : 0);
    if (t_ns <= event_ns_) t_ns = std::min(event_ns_ + 1, last_ns);
    t_ns = std::max(t_ns, last_ns_);
    if (write_changes(t_ns, text.empty() ? nullptr : &text)) event_ns_ = t_ns;
}

bool VcdWriter::write_changes(std::int64_t t_ns, const std::string* text)
{
    const Values& now = now_;
    Values& was = written_;
    std::string& out = buffer_;
    bool stamped = t_ns <= last_ns_, stamped_any = false;
    auto stamp = [&] {
        stamped_any = true;
        if (stamped) return;
        stamp_text(out, t_ns);
        last_ns_ = t_ns;
        stamped = true;
    };
    if (now.lines != was.lines)
        for (std::size_t p = 0; p < 3; ++p) {
            if (!tracks_.ports[p]) continue;
            const auto changed =
                static_cast<std::uint8_t>((now.lines.known[p] ^ was.lines.known[p]) |
                                          (now.lines.known[p] & (now.lines.level[p] ^ was.lines.level[p])));
            for (int b = 0; b < 8 && changed; ++b) {
                const auto mask = static_cast<std::uint8_t>(1u << b);
                if (!(changed & mask)) continue;
                stamp();
                bit(out, static_cast<int>(p) * 8 + b, now.lines.known[p] & mask, now.lines.level[p] & mask);
            }
        }
    if (tracks_.mode_word && now.mode_word != was.mode_word) {
        stamp();
        vector(out, mode_id, 8, widen(now.mode_word));
    }
    for (std::size_t n = 0; n < 3; ++n) {
        if (!tracks_.counters[n]) continue;
        if (now.loaded[n] != was.loaded[n]) {
            stamp();
            vector(out, loaded_id + static_cast<int>(n), loaded_width, now.loaded[n]);
        }
        if (now.read[n] != was.read[n]) {
            stamp();
            vector(out, read_id + static_cast<int>(n), 16, now.read[n]);
        }
    }
    if (text) {
        stamp();
        text_value(out, *text);
    }
    was = now;
    if (out.size() >= 16 * 1024) flush();
    return stamped_any;
}

void VcdWriter::end(std::int64_t last_us, const Window& window)
{
    if (!started_) start(selection_.from ? window.from * 1000 : 0);
    const std::int64_t end_us = std::min(last_us, window.to);
    stamp_text(buffer_, std::max((end_us + 1) * 1000, last_ns_ + 1));
    flush();
}

} // namespace trace
