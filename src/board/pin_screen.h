// The connector P2 reference screen: a picture of the connector and its two pin tables.
#pragma once

// The pin table the screen draws; the files that name pins from it may find it here too.
#include "board/p2_pins.h"

void show_connector();
void draw_connector_picture(int column, const char* label);
void draw_pin_tables(char* list);
