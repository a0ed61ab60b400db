// Menu navigation and the menu screens.
#pragma once

// The position of the selected item in the open screen's order (0 is the first).
extern int menu_selection;
extern int rotate_lineup;
extern int demo_page;

void menu_draw_screen();
void menu_track_mouse();
void menu_handle_key(int code);
