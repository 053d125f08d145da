// The P2 connector's pin table: which signal each of the board's 50 pins carries.
#pragma once

#include <string_view>

// The board name, then the signals of the odd pins 1 to 49, then those of the even pins 2 to 50,
// each ended by "|". Its size is known wherever it is read, so a screen can copy it whole.
inline constexpr char connector_pin_list[] =
    "VX420|PC0|PC1|PC2|PC3|PC4|PC5|PC6|PC7|PB0|PB1|PB2|PB3|PB4|PB5|PB6|PB7|PA0|PA1|PA2|PA3|PA4|PA5|PA6|PA7|"
    "+5V|EXTINT|DGND|DGND|DGND|DGND|DGND|DGND|DGND|DGND|DGND|DGND|DGND|DGND|DGND|DGND|DGND|DGND|DGND|DGND|"
    "DGND|DGND|DGND|DGND|DGND|DGND|";

// The pin of P2 that carries signal ("PA7" gives 47), from connector_pin_list; 0 when none does.
int connector_pin(std::string_view signal);
