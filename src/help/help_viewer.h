// Context help: the viewer that shows a topic of the help file, with links, index and last topic.
#pragma once

#include <cstdint>

extern std::int16_t help_context;
extern std::int16_t last_help_topic;
extern bool help_active;
extern std::int16_t current_topic;
extern std::int16_t previous_topic;

void show_help();
void show_last_help();

// Inside the viewer: reads keys on the page on screen; the next topic, or -1 to close.
std::int16_t choose_next_topic();
// Whether the open help file can show page 0 of a topic (in its table, window on the screen).
bool help_topic_shown(int topic);

void reset_help_state();
