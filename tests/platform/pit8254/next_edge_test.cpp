// The 8254 model's output edges as the PC's interrupt sees them: when OUT next gives one and the
// period after it, for each mode, and where a counter chained to it really sees that edge.
#include "platform/pit8254/pit8254.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using platform::pit8254::Pit8254;

// Programs a counter as the registers do: control word, then the count low byte first.
void load(Pit8254& pit, int counter, std::uint8_t mode, std::uint32_t count)
{
    pit.write(3, static_cast<std::uint8_t>(counter << 6 | 0x30 | mode << 1));
    pit.write(counter, static_cast<std::uint8_t>(count & 0xFF));
    pit.write(counter, static_cast<std::uint8_t>(count >> 8 & 0xFF));
}

std::uint16_t latched(Pit8254& pit, int counter)
{
    pit.write(3, static_cast<std::uint8_t>(counter << 6));
    const unsigned low = pit.read(counter);
    return static_cast<std::uint16_t>(pit.read(counter) << 8 | low);
}

TEST(Pit8254Edges, NextEdgeAndPeriodForEachModeAndState)
{
    struct Step {
        std::uint8_t mode;
        std::uint32_t count; // the count written
        bool control;        // a control word first; else the count alone, as a new count
        std::uint64_t advance;
        std::uint64_t pulses, period;
    };
    using Edge = Pit8254::Edge;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool dead = false;
        Edge edge = Edge::falling;
    };
    const std::vector<Case> cases{
        {"mode 2 just written", {{2, 1000, true, 0, 1000, 1000}}},
        {"mode 2 once loaded", {{2, 1000, true, 1, 999, 1000}}},
        {"mode 2 at 1", {{2, 1000, true, 1000, 1000, 1000}}},
        {"mode 2 reloaded", {{2, 1000, true, 1001, 999, 1000}}},
        {"mode 3 at 65536 falls half a period in", {{3, 0, true, 0, 32769, 65536}}},
        {"mode 3 at 65536 rises a period after the load", {{3, 0, true, 0, 65537, 65536}}, false, Edge::rising},
        {"mode 3, odd: high for the longer half", {{3, 5, true, 0, 4, 5}, {3, 5, true, 4, 5, 5}}},
        {"mode 3, a new count at the end of the half-cycle", {{3, 100, true, 11, 40, 100}, {3, 60, false, 0, 40, 60}}},
        {"mode 3, a new count in the low half", {{3, 100, true, 61, 90, 100}, {3, 60, false, 0, 70, 60}}},
        {"mode 2 rises one clock after it falls", {{2, 1000, true, 0, 1001, 1000}}, false, Edge::rising},
        {"mode 2, a new count mid-period", {{2, 1000, true, 600, 400, 1000}, {2, 500, false, 0, 400, 500}}},
        {"mode 0 just written", {{0, 16, true, 0, 17, 0}}, false, Edge::rising},
        {"mode 0 counting", {{0, 16, true, 5, 12, 0}}, false, Edge::rising},
        {"mode 0 counted out", {{0, 16, true, 17, 0, 0}}, false, Edge::rising},
        {"mode 0 never falls on a clock", {{0, 16, true, 5, 0, 0}}},
        {"mode 4 strobes low", {{4, 100, true, 0, 101, 0}}},
        {"mode 4 rises after its strobe", {{4, 100, true, 101, 1, 0}}, false, Edge::rising},
        {"mode 1 waits for its gate", {{1, 100, true, 0, 0, 0}}},
        {"mode 5 waits for its gate", {{5, 100, true, 50, 0, 0}}},
        {"dead counter", {{2, 1000, true, 10, 0, 0}}, true},
    };
    for (const Case& c : cases) {
        Pit8254 pit;
        pit.set_dead(0, c.dead);
        EXPECT_EQ(pit.next_edge(0, c.edge).pulses, 0u) << c.name << ": nothing before a count";
        for (const Step& s : c.steps) {
            if (s.control) {
                load(pit, 0, s.mode, s.count);
            } else {
                pit.write(0, static_cast<std::uint8_t>(s.count & 0xFF));
                pit.write(0, static_cast<std::uint8_t>(s.count >> 8 & 0xFF));
            }
            pit.advance(s.advance);
            const Pit8254::OutEdge e = pit.next_edge(0, c.edge);
            EXPECT_EQ(e.pulses, s.pulses) << c.name;
            EXPECT_EQ(e.period, s.period) << c.name;
        }
    }
}

TEST(Pit8254Edges, AControlWordStopsTheEdgesUntilItsCount)
{
    Pit8254 pit;
    load(pit, 0, 2, 1000);
    pit.write(3, 0x34);
    EXPECT_EQ(pit.next_edge(0).pulses, 0u);
    pit.write(0, 0x10);
    EXPECT_EQ(pit.next_edge(0).pulses, 0u) << "half a count";
    pit.write(0, 0x00);
    EXPECT_EQ(pit.next_edge(0).pulses, 16u);
}

TEST(Pit8254Edges, AChainedCounterSeesTheEdgeWhereItIsPredicted)
{
    for (std::uint8_t mode : {2, 3})
        for (std::uint32_t count : {2u, 10u, 1000u}) {
            Pit8254 pit;
            pit.set_chained(true);
            load(pit, 0, mode, count);
            load(pit, 1, 2, 100);
            for (int edge = 0; edge < 3; ++edge) {
                const Pit8254::OutEdge e = pit.next_edge(0);
                ASSERT_GT(e.pulses, 0u);
                const std::uint16_t before = latched(pit, 1);
                pit.advance(e.pulses - 1);
                EXPECT_EQ(latched(pit, 1), before) << "mode " << int(mode) << " count " << count << " edge " << edge;
                pit.advance(1);
                // Its first pulse moves 100 in; each later one counts it down.
                EXPECT_EQ(latched(pit, 1), 100 - edge)
                    << "mode " << int(mode) << " count " << count << " edge " << edge;
                EXPECT_EQ(pit.next_edge(0).pulses, count) << "a whole period to the next";
            }
        }
}

} // namespace
