// Menu navigation and the menu screens.
#pragma once

extern int rotate_lineup;
extern int demo_page;

void menu_draw_screen();
void menu_track_mouse();
void menu_handle_key(int code);
