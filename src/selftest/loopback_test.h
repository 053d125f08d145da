// The selftest's loopback test: with the plug on P2, each direction of its wiring is driven with
// a walking 1, a walking 0 and every value, and what the other side reads is kept.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace selftest {

enum class Direction : std::uint8_t { a_to_b, b_to_a, clow_to_chigh, chigh_to_clow };
enum class Pattern : std::uint8_t { walking_1, walking_0, every_value };

std::string_view direction_name(Direction d); // "A to B", ..., "C high to C low"
std::string_view pattern_name(Pattern p);     // "walking 1", "walking 0", "every value"

inline constexpr std::uint8_t all_inputs_mode = 0x9B;

struct LoopbackStep {
    Pattern pattern;
    std::uint8_t value;               // the pattern's value: a byte, or a nibble for a half of C
    std::array<std::uint8_t, 3> read; // ports A, B, C as read; an output port's entry is 0
};

struct DirectionReadings {
    Direction direction;
    std::uint8_t mode_word;
    std::array<bool, 3> port_read; // which ports were read (the inputs)
    std::vector<LoopbackStep> steps;
};

struct LoopbackReadings {
    std::array<DirectionReadings, 4> directions;
};

// Drives only with the plug on; leaves every port an input (mode word 0x9B).
LoopbackReadings run_loopback_test();

} // namespace selftest
