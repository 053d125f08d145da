// The diagnosis works per plug wire: how its far end follows what its near end drives in each
// of its two directions, what it reads while the other side of the plug is driven, and which
// wires read low with it in the walking 0.
#include "selftest/diagnosis.h"

#include "board/p2_pins.h"
#include "platform/vx420/disjoint_sets.h"

#include <array>
#include <cstdio>

namespace selftest {

namespace {

constexpr int wire_count = 12;
constexpr auto at(int i) { return static_cast<std::size_t>(i); }

struct LineRef {
    int port, bit;
};

// End 0 is A.n or C.n; end 1 is B.n or C.n+4.
LineRef wire_end(int wire, int end)
{
    if (wire < 8) return {end, wire};
    return {2, wire - 8 + 4 * end};
}

bool is_c_direction(Direction d) { return d == Direction::clow_to_chigh || d == Direction::chigh_to_clow; }
int driving_end(Direction d) { return d == Direction::b_to_a || d == Direction::chigh_to_clow ? 1 : 0; }
bool drives(Direction d, int wire) { return is_c_direction(d) == (wire >= 8); }

int level(const LoopbackStep& s, LineRef line) { return (s.read[static_cast<std::size_t>(line.port)] >> line.bit) & 1; }
int driven(const LoopbackStep& s, int wire) { return (s.value >> (wire < 8 ? wire : wire - 8)) & 1; }

// How one wire's far end answered in one direction.
struct Answer {
    int steps = 0, follows = 0, ones = 0;
    bool ran = false;
    Direction direction{};
    int first_wrong = -1; // index of the first step where it did not follow
    bool always(int v) const { return v ? ones == steps : ones == 0; }
    bool fine() const { return follows == steps; }
};

struct WireStats {
    std::array<Answer, 2> answers; // by driving end
    // While the other side of the plug was driven, by end: how often each end was read, and read 0.
    std::array<int, 2> idle_reads{}, idle_zeros{};
    int all_idle_reads() const { return idle_reads[0] + idle_reads[1]; }
    int all_idle_zeros() const { return idle_zeros[0] + idle_zeros[1]; }
    // An end that read 0 whenever the wire was idle shows nothing about shorts.
    bool idle_always_low(int end) const
    {
        const auto e = static_cast<std::size_t>(end);
        return idle_reads[e] > 0 && idle_zeros[e] == idle_reads[e];
    }
};

std::string name_of(LineRef l)
{
    const PinName p = line_name(l.port, l.bit);
    return p.signal;
}

std::string far_end_text(int wire, const Answer& a)
{
    const LineRef far = wire_end(wire, 1 - driving_end(a.direction));
    char text[128];
    std::snprintf(text, sizeof text, "%s: %s read %d in all %d steps", std::string(direction_name(a.direction)).c_str(),
                  name_of(far).c_str(), a.ones == a.steps ? 1 : 0, a.steps);
    return text;
}

Fault wire_fault(int wire, FaultKind kind, std::string evidence)
{
    const LineRef a = wire_end(wire, 0), b = wire_end(wire, 1);
    return Fault{line_name(a.port, a.bit), line_name(b.port, b.bit), kind, {}, std::move(evidence)};
}

} // namespace

std::string_view fault_kind_name(FaultKind kind)
{
    switch (kind) {
    case FaultKind::stuck_high_or_open: return "stuck high or open";
    case FaultKind::stuck_low: return "stuck low";
    case FaultKind::shorted: return "shorted";
    case FaultKind::one_direction: return "not driven in one direction";
    case FaultKind::wrong_readings: return "wrong readings";
    case FaultKind::counter: return "counter outside its window";
    case FaultKind::no_board: return "no board answers";
    case FaultKind::no_plug: return "no loopback plug";
    }
    return "";
}

PinName line_name(int port, int bit)
{
    PinName p;
    p.signal = std::string("P") + static_cast<char>('A' + port) + static_cast<char>('0' + bit);
    p.pin = connector_pin(p.signal);
    return p;
}

namespace {

// First pass: every wire's answers in its two directions and its idle readings.
std::array<WireStats, wire_count> gather(const LoopbackReadings& readings)
{
    std::array<WireStats, wire_count> stats{};
    for (const DirectionReadings& dir : readings.directions) {
        const int end = driving_end(dir.direction);
        for (std::size_t i = 0; i < dir.steps.size(); ++i) {
            const LoopbackStep& s = dir.steps[i];
            for (int w = 0; w < wire_count; ++w) {
                WireStats& ws = stats[static_cast<std::size_t>(w)];
                if (drives(dir.direction, w)) {
                    Answer& a = ws.answers[static_cast<std::size_t>(end)];
                    a.ran = true;
                    a.direction = dir.direction;
                    const int got = level(s, wire_end(w, 1 - end));
                    ++a.steps;
                    a.ones += got;
                    if (got == driven(s, w)) ++a.follows;
                    else if (a.first_wrong < 0) a.first_wrong = static_cast<int>(i);
                } else {
                    for (int e = 0; e < 2; ++e) {
                        ++ws.idle_reads[static_cast<std::size_t>(e)];
                        ws.idle_zeros[static_cast<std::size_t>(e)] += 1 - level(s, wire_end(w, e));
                    }
                }
            }
        }
    }
    return stats;
}

// A wire that reads 0 whatever happens in a direction (or while idle) shows nothing about shorts.
bool always_low(const WireStats& ws, Direction d, bool driven_here)
{
    if (!driven_here) return ws.idle_always_low(0) && ws.idle_always_low(1);
    const Answer& a = ws.answers[static_cast<std::size_t>(driving_end(d))];
    return a.always(0);
}

} // namespace

namespace {

// What the passes share: the faults found so far, and the wires they explain.
struct Diagnosis {
    std::array<bool, wire_count> stuck{};    // left out of the later passes
    std::array<bool, wire_count> reported{}; // in a group of shorted wires
    std::vector<Fault> faults;
};

// Stuck wires read their level everywhere.
void find_stuck(const std::array<WireStats, wire_count>& stats, Diagnosis& d)
{
    for (int w = 0; w < wire_count; ++w) {
        const WireStats& ws = stats[at(w)];
        const Answer& a0 = ws.answers[0];
        const Answer& a1 = ws.answers[1];
        if (!a0.ran || !a1.ran) continue;
        const std::string both_ways = far_end_text(w, a0) + "; " + far_end_text(w, a1);
        if (a0.always(0) && a1.always(0)) {
            d.stuck[at(w)] = true;
            d.faults.push_back(wire_fault(w, FaultKind::stuck_low, "reads 0 whatever is driven; " + both_ways));
        } else if (a0.always(1) && a1.always(1)) {
            d.stuck[at(w)] = true;
            d.faults.push_back(
                wire_fault(w, FaultKind::stuck_high_or_open, "reads 1 whatever is driven; " + both_ways));
        } else if ((a0.always(0) && a1.always(1)) || (a0.always(1) && a1.always(0))) {
            // Each end keeps its own level: the wire does not join them, and one end is held low.
            d.stuck[at(w)] = true;
            const LineRef low = wire_end(w, a1.always(0) ? 0 : 1), high = wire_end(w, a1.always(0) ? 1 : 0);
            d.faults.push_back(wire_fault(w, FaultKind::stuck_low,
                                          name_of(low) + " reads 0 and " + name_of(high) +
                                              " reads 1 whatever is driven, so one end is stuck low and the wire "
                                              "between them open; " +
                                              both_ways));
        }
    }
}

// The wires tied together, and for each wire the step that first showed it.
struct Shorts {
    platform::vx420::DisjointSets<wire_count> groups;
    std::array<std::string, wire_count> evidence;
};

// The wire driven low in a walking 0 step, or -1.
int low_wire_of(const DirectionReadings& dir, const LoopbackStep& s)
{
    int low_wire = -1;
    for (int w = 0; w < wire_count; ++w)
        if (drives(dir.direction, w) && driven(s, w) == 0) low_wire = w;
    return low_wire;
}

// The walking 0: every other wire that reads low while only one wire is driven low is tied to it.
Shorts find_shorts(const LoopbackReadings& readings, const std::array<WireStats, wire_count>& stats,
                   const std::array<bool, wire_count>& stuck)
{
    Shorts shorts;
    for (const DirectionReadings& dir : readings.directions) {
        const int end = driving_end(dir.direction);
        for (const LoopbackStep& s : dir.steps) {
            if (s.pattern != Pattern::walking_0) continue;
            const int low_wire = low_wire_of(dir, s);
            if (low_wire < 0 || stuck[at(low_wire)]) continue;
            for (int w = 0; w < wire_count; ++w) {
                const bool here = drives(dir.direction, w);
                if (w == low_wire || stuck[at(w)] || always_low(stats[at(w)], dir.direction, here)) continue;
                const WireStats& ws = stats[at(w)];
                const bool low = here ? level(s, wire_end(w, 1 - end)) == 0
                                      : (!ws.idle_always_low(0) && level(s, wire_end(w, 0)) == 0) ||
                                            (!ws.idle_always_low(1) && level(s, wire_end(w, 1)) == 0);
                if (!low || shorts.groups.same(at(w), at(low_wire))) continue;
                shorts.groups.join(at(w), at(low_wire));
                if (!shorts.evidence[at(w)].empty()) continue;
                char text[160];
                std::snprintf(text, sizeof text, "walking 0 from %s: with only %s driven low, %s read 0 too",
                              std::string(direction_name(dir.direction)).c_str(),
                              name_of(wire_end(low_wire, end)).c_str(),
                              name_of(wire_end(w, here ? 1 - end : 0)).c_str());
                shorts.evidence[at(w)] = text;
            }
        }
    }
    return shorts;
}

// One fault per group of shorted wires, named by its first wire.
void report_shorts(const Shorts& shorts, Diagnosis& d)
{
    for (int w = 0; w < wire_count; ++w) {
        if (d.stuck[at(w)] || d.reported[at(w)]) continue;
        Fault f = wire_fault(w, FaultKind::shorted, "");
        for (int o = w + 1; o < wire_count; ++o) {
            if (d.stuck[at(o)] || !shorts.groups.same(at(o), at(w))) continue;
            d.reported[at(o)] = true;
            const LineRef end = wire_end(o, 0), other = wire_end(o, 1);
            f.shorted_to.emplace_back(line_name(end.port, end.bit), line_name(other.port, other.bit));
            const std::string& e = shorts.evidence[at(o)];
            f.evidence += (f.evidence.empty() ? "" : "; ") + (e.empty() ? shorts.evidence[at(w)] : e);
        }
        if (f.shorted_to.empty()) continue;
        d.reported[at(w)] = true;
        f.evidence = "the lines read alike whenever either is driven low; " + f.evidence;
        d.faults.push_back(std::move(f));
    }
}

// The first step in which wire w's far end did not follow in wrong's direction, or how often it
// read 0 while nothing drove it.
std::string wrong_readings_text(const LoopbackReadings& readings, const WireStats& ws, const Answer& wrong, int w)
{
    if (wrong.first_wrong < 0)
        return "read 0 in " + std::to_string(ws.all_idle_zeros()) + " of " + std::to_string(ws.all_idle_reads()) +
               " readings while nothing drove it";
    const DirectionReadings* dir = nullptr;
    for (const DirectionReadings& d : readings.directions)
        if (d.direction == wrong.direction) dir = &d;
    const LoopbackStep& s = dir->steps[static_cast<std::size_t>(wrong.first_wrong)];
    const int end = driving_end(wrong.direction);
    char text[160];
    std::snprintf(text, sizeof text, "%s, %s: %s drove %d, %s read %d",
                  std::string(direction_name(wrong.direction)).c_str(), std::string(pattern_name(s.pattern)).c_str(),
                  name_of(wire_end(w, end)).c_str(), driven(s, w), name_of(wire_end(w, 1 - end)).c_str(),
                  level(s, wire_end(w, 1 - end)));
    return text;
}

// What is left: a wire that works one way only, or reads wrong in a way none of the above explains.
void report_the_rest(const LoopbackReadings& readings, const std::array<WireStats, wire_count>& stats, Diagnosis& d)
{
    for (int w = 0; w < wire_count; ++w) {
        if (d.stuck[at(w)] || d.reported[at(w)]) continue;
        const WireStats& ws = stats[at(w)];
        const Answer& a0 = ws.answers[0];
        const Answer& a1 = ws.answers[1];
        if (!a0.ran || !a1.ran) continue;
        if (a0.fine() && a1.fine() && ws.all_idle_zeros() == 0) continue;
        const Answer* good = a0.fine() ? &a0 : a1.fine() ? &a1 : nullptr;
        const Answer* bad = good == &a0 ? &a1 : &a0;
        if (good && (bad->always(0) || bad->always(1))) {
            const int from = driving_end(bad->direction);
            const LineRef driver = wire_end(w, from), input = wire_end(w, 1 - from);
            d.faults.push_back(Fault{line_name(driver.port, driver.bit),
                                     line_name(input.port, input.bit),
                                     FaultKind::one_direction,
                                     {},
                                     std::string(direction_name(good->direction)) + " works; " + far_end_text(w, *bad) +
                                         ", so " + name_of(driver) + "'s driver or " + name_of(input) +
                                         "'s input is at fault"});
            continue;
        }
        const Answer& wrong = a0.fine() ? a1 : a0;
        d.faults.push_back(wire_fault(w, FaultKind::wrong_readings, wrong_readings_text(readings, ws, wrong, w)));
    }
}

} // namespace

std::vector<Fault> diagnose(const LoopbackReadings& readings)
{
    const std::array<WireStats, wire_count> stats = gather(readings);
    Diagnosis d;
    find_stuck(stats, d);
    report_shorts(find_shorts(readings, stats, d.stuck), d);
    report_the_rest(readings, stats, d);
    return std::move(d.faults);
}

namespace {

// What the receiving side of d read of a step: the other port, or the other half of port C.
unsigned received(Direction d, const LoopbackStep& s)
{
    switch (d) {
    case Direction::a_to_b: return s.read[1];
    case Direction::b_to_a: return s.read[0];
    case Direction::clow_to_chigh: return s.read[2] >> 4u;
    case Direction::chigh_to_clow: return s.read[2] & 0x0Fu;
    }
    return 0;
}

} // namespace

std::size_t steps_read_wrong(const DirectionReadings& direction, const LoopbackStep** first)
{
    std::size_t wrong = 0;
    if (first) *first = nullptr;
    for (const LoopbackStep& s : direction.steps) {
        if (received(direction.direction, s) == s.value) continue;
        if (wrong++ == 0 && first) *first = &s;
    }
    return wrong;
}

std::string step_text(Direction d, const LoopbackStep& step)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s 0x%02X: read 0x%02X", std::string(pattern_name(step.pattern)).c_str(),
                  step.value, received(d, step));
    return text;
}

} // namespace selftest
