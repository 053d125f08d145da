// The connector P2 reference screen: a picture of the connector and its two pin tables.
#pragma once

void show_connector();
void draw_connector_picture(int column, const char* label);
void draw_pin_tables(char* list);
