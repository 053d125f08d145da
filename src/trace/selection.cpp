// Times are read as decimal numbers with a unit; runs are cut by searching the access times
// their even spread gives, so a cut run says exactly the accesses a replay would make of it.
#include "trace/selection.h"

#include <algorithm>

namespace trace {

namespace {

constexpr int ppi_control_offset = 3, counter_offset = 8, pit_control_offset = 11;

// The time of access i of n spread evenly from t to last.
std::int64_t access_time(std::int64_t t, std::int64_t last, std::uint64_t n, std::uint64_t i)
{
    if (n <= 1) return t;
    return t + static_cast<std::int64_t>(static_cast<__int128>(last - t) * i / (n - 1));
}

// The first and last of n accesses inside the window; false when none is.
bool cut(std::int64_t& t, std::int64_t& last, std::uint64_t& n, const Window& w)
{
    if (last < w.from || t > w.to) return false;
    if (t >= w.from && last <= w.to) return true;
    std::uint64_t lo = 0, hi = n; // first access at or after from
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (access_time(t, last, n, mid) < w.from) lo = mid + 1;
        else hi = mid;
    }
    const std::uint64_t first = lo;
    lo = first;
    hi = n; // first access after to
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (access_time(t, last, n, mid) <= w.to) lo = mid + 1;
        else hi = mid;
    }
    if (lo == first) return false;
    const std::int64_t new_t = access_time(t, last, n, first), new_last = access_time(t, last, n, lo - 1);
    t = new_t;
    last = new_last;
    n = lo - first;
    return true;
}

} // namespace

bool parse_time(std::string_view text, TimeSpec& time)
{
    TimeSpec result;
    if (!text.empty() && text[0] == '+') {
        result.relative = true;
        text.remove_prefix(1);
    }
    std::int64_t scale = 1; // microseconds a unit
    if (text.ends_with("us")) text.remove_suffix(2);
    else if (text.ends_with("ms")) {
        scale = 1000;
        text.remove_suffix(2);
    } else if (text.ends_with("s")) {
        scale = 1'000'000;
        text.remove_suffix(1);
    }
    const auto dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    if (whole.empty() || whole.size() > 16 || (dot != std::string_view::npos && fraction.empty())) return false;
    auto all_digits = [](std::string_view t) {
        return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!all_digits(whole) || !all_digits(fraction)) return false;
    std::int64_t us = 0;
    for (char c : whole) us = us * 10 + (c - '0');
    if (us > max_time_us / scale) return false;
    us *= scale;
    // Decimals below a microsecond are dropped: the trace has none.
    std::int64_t place = scale;
    for (char c : fraction) {
        place /= 10;
        if (place == 0) break;
        us += (c - '0') * place;
    }
    if (us > max_time_us) return false;
    result.us = us;
    time = result;
    return true;
}

Window resolve(const Selection& s, std::int64_t first_us)
{
    Window w;
    if (s.from) w.from = s.from->relative ? first_us + s.from->us : s.from->us;
    if (s.to) w.to = s.to->relative ? first_us + s.to->us : s.to->us;
    return w;
}

bool selects_offset(const Selection& s, int offset)
{
    const bool ppi = offset >= 0 && offset <= ppi_control_offset;
    const bool pit = offset >= counter_offset && offset <= pit_control_offset;
    if (s.chip == Chip::ppi && !ppi) return false;
    if (s.chip == Chip::pit && !pit) return false;
    switch (s.reg) {
    case Register::any: return true;
    case Register::port_a: return offset == 0;
    case Register::port_b: return offset == 1;
    case Register::port_c: return offset == 2;
    case Register::counter0: return offset == counter_offset;
    case Register::counter1: return offset == counter_offset + 1;
    case Register::counter2: return offset == counter_offset + 2;
    case Register::control: return offset == ppi_control_offset || offset == pit_control_offset;
    }
    return false;
}

bool selects(const Selection& s, const Event& e)
{
    if (s.chip == Chip::any && s.reg == Register::any) return true;
    if (e.kind == EventKind::outside_access) return false;
    if (selects_offset(s, e.offset)) return true;
    // What a control register's command is about.
    const int counter = s.reg == Register::counter0   ? 0
                        : s.reg == Register::counter1 ? 1
                        : s.reg == Register::counter2 ? 2
                                                      : -1;
    switch (e.kind) {
    case EventKind::ppi_mode:
        return s.reg == Register::port_a || s.reg == Register::port_b || s.reg == Register::port_c;
    case EventKind::ppi_bit: return s.reg == Register::port_c;
    case EventKind::pit_control:
    case EventKind::pit_latch: return counter >= 0 && e.unit == counter;
    case EventKind::pit_read_back: return counter >= 0 && (e.counters & (1 << counter)) != 0;
    default: return false;
    }
}

bool clip(Event& e, const Window& w)
{
    if (!cut(e.t_us, e.last_us, e.times, w)) return false;
    if (e.times == 1) e.last_us = e.t_us;
    return true;
}

bool clip(Access& a, const Window& w)
{
    if (!cut(a.t_us, a.last_us, a.count, w)) return false;
    if (a.count == 1) a.last_us = a.t_us;
    return true;
}

} // namespace trace
