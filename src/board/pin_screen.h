// The connector P2 reference screen: a picture of the connector and its two pin tables.
#pragma once

#include <string_view>

extern const char connector_pin_list[];

// The pin of P2 that carries signal ("PA7" gives 47), from connector_pin_list; 0 when none does.
int connector_pin(std::string_view signal);

void show_connector();
void draw_connector_picture(int column, const char* label);
void draw_pin_tables(char* list);
