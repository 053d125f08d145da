// Drives every pattern through the loopback plug with the board's own register operations.
#include "selftest/loopback_test.h"

#include "board/registers.h"

#include <cstddef>

namespace selftest {

namespace {

struct DirectionSetup {
    Direction direction;
    std::uint8_t mode_word; // A, B and both halves of C set so only the sending side drives
    int out_port;
    int shift; // where the value sits in the port's byte (4: upper half of C)
    int width; // 8 for a port, 4 for a half of C
};

constexpr std::array<DirectionSetup, 4> setups{{
    {Direction::a_to_b, 0x8B, 0, 0, 8},
    {Direction::b_to_a, 0x99, 1, 0, 8},
    {Direction::clow_to_chigh, 0x9A, 2, 0, 4},
    {Direction::chigh_to_clow, 0x93, 2, 4, 4},
}};

DirectionReadings drive_direction(const DirectionSetup& s)
{
    DirectionReadings r;
    r.direction = s.direction;
    r.mode_word = s.mode_word;
    // Direction bits of the mode word: 4 port A, 1 port B, 3 upper C, 0 lower C (1 = input).
    r.port_read = {(s.mode_word & 0x10) != 0, (s.mode_word & 0x02) != 0, (s.mode_word & 0x09) != 0};
    ppi_set_mode(s.mode_word);

    const unsigned all = (1u << s.width) - 1;
    auto step = [&](Pattern pattern, unsigned value) {
        ppi_write(s.out_port, static_cast<std::uint8_t>(value << s.shift));
        LoopbackStep st{pattern, static_cast<std::uint8_t>(value), {0, 0, 0}};
        for (int p = 0; p < 3; ++p)
            if (r.port_read[static_cast<std::size_t>(p)]) st.read[static_cast<std::size_t>(p)] = ppi_read(p);
        r.steps.push_back(st);
    };
    for (int bit = 0; bit < s.width; ++bit) step(Pattern::walking_1, 1u << bit);
    for (int bit = 0; bit < s.width; ++bit) step(Pattern::walking_0, all & ~(1u << bit));
    for (unsigned v = 0; v <= all; ++v) step(Pattern::every_value, v);
    return r;
}

} // namespace

std::string_view direction_name(Direction d)
{
    switch (d) {
    case Direction::a_to_b: return "A to B";
    case Direction::b_to_a: return "B to A";
    case Direction::clow_to_chigh: return "C low to C high";
    case Direction::chigh_to_clow: return "C high to C low";
    }
    return "";
}

std::string_view pattern_name(Pattern p)
{
    switch (p) {
    case Pattern::walking_1: return "walking 1";
    case Pattern::walking_0: return "walking 0";
    case Pattern::every_value: return "every value";
    }
    return "";
}

LoopbackReadings run_loopback_test()
{
    LoopbackReadings readings;
    for (std::size_t i = 0; i < setups.size(); ++i) readings.directions[i] = drive_direction(setups[i]);
    ppi_set_mode(all_inputs_mode);
    return readings;
}

} // namespace selftest
