// Modal message boxes for failures the user must see: framed, centred, error colours, beep, Esc.
#pragma once

void message_box(const char* title, const char* message);
void show_error(const char* message);
