// The P2 connector's pin table: the pin each signal is carried on.
#include "board/p2_pins.h"

#include <gtest/gtest.h>

TEST(ConnectorPins, EverySignalHasThePinOfThePinTable)
{
    struct Case {
        const char* signal;
        int pin;
    };
    const Case cases[] = {{"PC0", 1},  {"PC7", 15}, {"PB0", 17},  {"PB3", 23}, {"PB7", 31},
                          {"PA0", 33}, {"PA3", 39}, {"PA7", 47},  {"+5V", 49}, {"EXTINT", 2},
                          {"DGND", 4}, {"PD0", 0},  {"VX420", 0}, {"", 0},     {"PA", 0}};
    for (const Case& c : cases) EXPECT_EQ(connector_pin(c.signal), c.pin) << c.signal;
}
