// Names the faulty lines from the loopback readings: stuck, open, shorted, or driven in one
// direction only. Through a loopback plug a line and the line it is wired to carry one level, so
// each fault names both ends of the plug's wire.
#pragma once

#include "selftest/loopback_test.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace selftest {

// no_board and no_plug are set-up faults: what the readings of an empty bus or a missing plug
// show, told once instead of as a fault on every line and counter.
enum class FaultKind : std::uint8_t {
    stuck_high_or_open,
    stuck_low,
    shorted,
    one_direction,
    wrong_readings,
    counter,
    no_board,
    no_plug
};
// A fault of one line of P2 (and the line it is wired to), not a counter's or the set-up's.
inline bool is_line_fault(FaultKind kind) { return kind < FaultKind::counter; }

std::string_view fault_kind_name(FaultKind kind); // "stuck high or open", ..., as the report writes it

// A connector line by its signal ("PA3") and pin on P2 (39).
struct PinName {
    std::string signal;
    int pin = 0;
};

struct Fault {
    PinName line;     // counter faults: "PIT CLCK n", pin 0
    PinName wired_to; // the other end of line's plug wire (empty for counters)
    FaultKind kind;
    std::vector<std::pair<PinName, PinName>> shorted_to; // shorted: both ends of each other wire
    std::string evidence;                                // the readings that show it, in a sentence
};

// The plug's 12 wires: 0 to 7 join A.n and B.n, 8 to 11 join C.n and C.n+4.
PinName line_name(int port, int bit);

std::vector<Fault> diagnose(const LoopbackReadings& readings);

// The steps of one direction where the receiving side did not read what the sending side drove;
// first, when not null, gets the first of them (null when there is none).
std::size_t steps_read_wrong(const DirectionReadings& direction, const LoopbackStep** first);
// "walking 1 0x04: read 0x00" for a step of direction d.
std::string step_text(Direction d, const LoopbackStep& step);

} // namespace selftest
