// The program's two menus: the main menu and the PPI menu below it.
#pragma once

void build_menus();
