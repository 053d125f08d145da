// Context help: the viewer that shows a topic of the help file, with links, index and last topic.
#pragma once

#include <cstdint>

extern std::int16_t help_context;
extern std::int16_t last_help_topic;
extern bool help_active;

void show_help();
void show_last_help();

void reset_help_state();
