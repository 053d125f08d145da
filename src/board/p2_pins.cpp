// The P2 connector's pin table, and the pin that carries a signal.
#include "board/p2_pins.h"

#include <algorithm>

int connector_pin(std::string_view signal)
{
    // The fields after the board name: odd pins 1 to 49, then even pins 2 to 50.
    std::string_view list = connector_pin_list;
    list.remove_prefix(std::min(list.find('|') + 1, list.size()));
    constexpr int odd_pins = 25;
    for (int field = 0; !list.empty(); ++field) {
        const auto end = list.find('|');
        if (list.substr(0, end) == signal) return field < odd_pins ? 2 * field + 1 : 2 * (field - odd_pins) + 2;
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
    }
    return 0;
}
