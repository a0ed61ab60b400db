// Menus.  (Not built yet.)
#include "frontend/ui/menu.h"

int menu_selection = 0;
int rotate_lineup = 0;
int demo_page = 0;

void menu_draw_screen() {}
void menu_track_mouse() {}
void menu_handle_key(int) {}
