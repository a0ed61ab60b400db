// 2D drawing helpers.  (Not built yet.)
#include "base/gl/draw2d.h"

float view_extent_x = 1, view_extent_y = 1;

void view_set_projection(int, int) {}
void ui_begin_hud(float) {}
void ui_end_hud() {}
void loading_screen_draw(const char*) {}
