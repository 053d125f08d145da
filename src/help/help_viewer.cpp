// The help viewer: one page a topic in a framed window, links, index and last topic.
#include "help/help_viewer.h"

std::int16_t help_context = 0;
std::int16_t last_help_topic = 0;
bool help_active = false;

void reset_help_state()
{
    help_context = 0;
    last_help_topic = 0;
    help_active = false;
}
