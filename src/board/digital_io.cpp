// The port-direction action of the PPI menu and the live digital I/O screen.
#include "board/digital_io.h"

bool output_panel_shown = false;
std::int16_t output_panel_x = 0, output_panel_y = 0;

void reset_digital_io_state()
{
    output_panel_shown = false;
    output_panel_x = 0;
    output_panel_y = 0;
}
