// The help topics the program opens: the help context of each screen and menu item by name,
// and the list of them all, which every help file must hold (the help compiler checks it).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace help_topic {

inline constexpr std::int16_t index = 0; // Ctrl+F1, and the context before any screen sets one
inline constexpr std::int16_t description = 2;
inline constexpr std::int16_t timer_counter = 3;
inline constexpr std::int16_t connector = 6;
inline constexpr std::int16_t exit = 7;
inline constexpr std::int16_t port_direction = 8;
inline constexpr std::int16_t digital_io = 13;
inline constexpr std::int16_t digital_io_screen = 16;
inline constexpr std::int16_t base_address = 17;

} // namespace help_topic

struct HelpTopicUse {
    std::int16_t topic;
    std::string_view where; // where the program opens it, for messages
};

inline constexpr std::array<HelpTopicUse, 9> help_topics_used{{
    {help_topic::index, "the help index (Ctrl+F1) and the context before any screen"},
    {help_topic::description, "the main menu's Description item"},
    {help_topic::timer_counter, "the main menu's Timer/Counter item"},
    {help_topic::connector, "the main menu's I/O Connector item and the connector screen"},
    {help_topic::exit, "the main menu's Exit item"},
    {help_topic::port_direction, "the PPI menu's Port A, Port B and Port C items"},
    {help_topic::digital_io, "the main menu's Digital I/O item and the PPI menu's Go item"},
    {help_topic::digital_io_screen, "the digital I/O screen"},
    {help_topic::base_address, "the base address dialog"},
}};
