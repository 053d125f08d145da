// The board's name, shown in the title bar and in the connector screen's heading; kept apart
// from start-up so that the screens using it need nothing else of the program's spine.
#include "app/startup.h"

#include <cstring>

char board_name[16] = {};

void reset_app_state() { std::memset(board_name, 0, sizeof board_name); }
