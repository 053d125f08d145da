// The 8254 model against the datasheet's mode descriptions, one row per mode and event: a
// script of register accesses and clock pulses, and every byte it reads back, with OUT.
#include "platform/pit8254/pit8254.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using platform::pit8254::Pit8254;

// Runs a script of words separated by blanks: "C36" writes 0x36 to the control word register,
// "W0=0a" writes a byte to counter 0, "+5" runs five clock pulses, "L0" latches counter 0,
// "S0" latches counter 0's status with a read-back command, "R0" reads counter 0 and "O0"
// reads its OUT pin (as 1 or 0). Returns what the reads gave, in hex, blank-separated.
std::string run(Pit8254& pit, const std::string& script)
{
    std::istringstream words(script);
    std::ostringstream seen;
    const auto hex = [](const std::string& s) { return static_cast<std::uint8_t>(std::stoul(s, nullptr, 16)); };
    for (std::string w; words >> w;) {
        const int n = w.size() > 1 ? w[1] - '0' : 0;
        switch (w[0]) {
        case 'C': pit.write(3, hex(w.substr(1))); break;
        case 'W': pit.write(n, hex(w.substr(3))); break;
        case '+': pit.advance(std::stoull(w.substr(1))); break;
        case 'L': pit.write(3, static_cast<std::uint8_t>(n << 6)); break;
        case 'S': pit.write(3, static_cast<std::uint8_t>(0xE0 | 2 << n)); break;
        case 'R': {
            char byte[4];
            std::snprintf(byte, sizeof byte, "%02X", pit.read(n));
            seen << byte << ' ';
            break;
        }
        case 'O': seen << (pit.out(n) ? 1 : 0) << ' '; break;
        default: ADD_FAILURE() << "bad script word " << w; break;
        }
    }
    std::string out = seen.str();
    if (!out.empty()) out.pop_back();
    return out;
}

struct Row {
    const char* event;
    const char* script;
    const char* reads;
};

TEST(Pit8254Modes, EachModeAndEventAsTheDatasheetDescribesIt)
{
    // Status byte: OUT (bit 7), null count (6), access (5-4), mode as written (3-1), BCD (0).
    const Row rows[] = {
        // Mode 0, interrupt on terminal count: OUT low from the control word until the count
        // reaches 0, N + 1 pulses after it is written; then high, while the count wraps on.
        {"mode 0: control word", "C30 S0 R0 O0", "70 0"},
        {"mode 0: count written, not yet loaded", "C30 W0=04 W0=00 S0 R0", "70"},
        {"mode 0: the first pulse loads without counting", "C30 W0=04 W0=00 +1 S0 R0 L0 R0 R0", "30 04 00"},
        {"mode 0: low until 0, then high", "C30 W0=04 W0=00 +4 O0 L0 R0 R0 +1 O0 S0 R0 L0 R0 R0", "0 01 00 1 B0 00 00"},
        {"mode 0: wraps past 0 with OUT high", "C30 W0=04 W0=00 +6 O0 L0 R0 R0", "1 FF FF"},
        {"mode 0: a first byte stops the count, the second reloads it",
         "C30 W0=64 W0=00 +11 W0=50 O0 +5 L0 R0 R0 W0=00 +1 L0 R0 R0 O0", "0 5A 00 50 00 0"},
        {"mode 0: a one-byte count rewritten restarts", "C10 W0=08 +9 O0 W0=05 O0 +3 R0 O0", "1 0 03 0"},
        // Mode 1, hardware one-shot, and mode 5, hardware strobe: the count waits for a rising
        // GATE that never comes on a gate tied high.
        {"mode 1: waits for a gate trigger", "C32 W0=05 W0=00 +10 S0 R0 O0", "F2 1"},
        {"mode 5: waits for a gate trigger", "C3A W0=05 W0=00 +10 S0 R0 O0", "FA 1"},
        // Mode 2, rate generator: N, N-1 ... 1, OUT low for the one pulse at 1.
        {"mode 2: counts down to 1 and reloads",
         "C34 W0=03 W0=00 +1 L0 R0 R0 O0 +1 L0 R0 R0 O0 +1 L0 R0 R0 O0 S0 R0 +1 L0 R0 R0 O0",
         "03 00 1 02 00 1 01 00 0 34 03 00 1"},
        {"mode 2: a new count waits for the end of the period",
         "C34 W0=0A W0=00 +3 W0=05 W0=00 S0 R0 +7 L0 R0 R0 +1 L0 R0 R0 S0 R0", "F4 01 00 05 00 B4"},
        // Mode 3, square wave: counts down by two; even N high N/2 and low N/2; odd N loads
        // N - 1, high (N + 1)/2 and low (N - 1)/2.
        {"mode 3: 65536 counts down by two", "C36 W0=00 W0=00 +2 R0 R0", "FE FF"},
        {"mode 3: even, OUT changes when the count expires", "C36 W0=0A W0=00 +5 S0 R0 +1 S0 R0 L0 R0 R0",
         "B6 36 0A 00"},
        {"mode 3: even, low half then high again", "C36 W0=0A W0=00 +10 O0 +1 O0 L0 R0 R0", "0 1 0A 00"},
        {"mode 3: odd, high (N+1)/2, low (N-1)/2", "C16 W0=05 +1 R0 O0 +1 R0 O0 +1 R0 O0 +1 R0 O0 +1 R0 O0 +1 R0 O0",
         "04 1 02 1 00 1 04 0 02 0 04 1"},
        {"mode 3: a new count at the end of the half-cycle", "C16 W0=0A +2 W0=06 +3 R0 O0 +1 R0 O0 +3 R0 O0",
         "02 1 06 0 06 1"},
        // Mode 4, software strobe: OUT high; low for one pulse N + 1 pulses after the count.
        {"mode 4: control word", "C38 S0 R0", "F8"},
        {"mode 4: strobes low once", "C38 W0=03 W0=00 +3 O0 +1 O0 L0 R0 R0 +1 O0 L0 R0 R0", "1 0 00 00 1 FF FF"},
        {"mode 4: a new count retriggers", "C38 W0=03 W0=00 +2 W0=03 O0 W0=00 +1 L0 R0 R0 +3 O0", "1 03 00 0"},
        // OUT is clocked: a count written during the strobe leaves it low until the next CLK.
        {"mode 4: a count written during the strobe", "C18 W0=02 +3 O0 W0=05 O0 S0 R0 +1 O0 S0 R0 +5 O0",
         "0 0 58 1 98 0"},
        // BCD: four decades.
        {"BCD: 10 counts down in decimal", "C31 W0=10 W0=00 +2 L0 R0 R0", "09 00"},
        {"BCD: 0 is 10000", "C31 W0=00 W0=00 +2 L0 R0 R0", "99 99"},
        {"BCD: mode 2 period 10000", "C35 W0=00 W0=00 +1 L0 R0 R0 +10000 L0 R0 R0 +1 L0 R0 R0", "00 00 00 00 99 99"},
        // Modes 6 and 7 act as 2 and 3 but read back as written.
        {"mode 6 is mode 2", "C3C S0 R0 W0=03 W0=00 +3 O0 S0 R0", "FC 0 3C"},
        {"mode 7 is mode 3", "C3E W0=04 W0=00 +3 O0 S0 R0", "0 3E"},
        // Latches and read-back.
        {"a latched count holds until read", "C34 W0=00 W0=10 +1 L0 +100 L0 R0 +100 R0", "00 10"},
        {"read-back: status, then count, several counters", "C34 C74 W0=09 W0=00 W1=07 W1=00 +3 CCE R0 R0 R0 R1 R1 R1",
         "B4 07 00 B4 05 00"},
        {"read-back: a status latched holds until read", "C34 S0 W0=02 W0=00 +1 S0 R0 R0", "F4 02"},
        {"read-back: count only", "C34 W0=08 W0=00 +2 CD2 +3 R0 R0", "07 00"},
        {"single-byte access: high byte only", "C24 W0=12 +257 R0 R0", "11 11"},
    };
    for (const Row& r : rows) {
        Pit8254 pit;
        EXPECT_EQ(run(pit, r.script), r.reads) << r.event << ": " << r.script;
    }
}

// Chained, counter 1 counts the falls of OUT0: once a period in modes 2 and 3, once a count in
// mode 4, never in mode 0.
TEST(Pit8254Modes, AChainedCounterCountsTheFallsOfTheOutBeforeIt)
{
    const Row rows[] = {
        {"mode 2", "C34 W0=0A W0=00 C74 W1=64 W1=00 +101 L1 R1 R1", "5B 00"},
        {"mode 3", "C36 W0=0A W0=00 C74 W1=64 W1=00 +101 L1 R1 R1", "5B 00"},
        {"mode 4 strobes once", "C38 W0=0A W0=00 C74 W1=64 W1=00 +10 L1 R1 R1 +1 L1 R1 R1 +500 L1 R1 R1",
         "00 00 64 00 64 00"},
        {"mode 0 never falls", "C30 W0=0A W0=00 C74 W1=64 W1=00 +500 S1 R1", "F4"},
    };
    for (const Row& r : rows) {
        Pit8254 pit;
        pit.set_chained(true);
        EXPECT_EQ(run(pit, r.script), r.reads) << r.event;
    }
}

} // namespace
